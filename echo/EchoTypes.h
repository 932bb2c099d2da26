#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The four echo types in parameter order. */
enum EchoType : int32_t
{
    typeTape = 0,
    typeSplice = 1,
    typeClock = 2,
    typeShimmer = 3
};
} // namespace kesh::echo
