#pragma once

#include <vector>

namespace kesh
{
/** One compiled-in mission document and the name it is listed under. */
struct FactoryMissionText
{
    const char* name = nullptr;
    const char* xml = nullptr;
};

/** Hallwick's 14 compiled-in factory missions, in program order (program n is entry n - 1).
    The texts are static; the records point at them and own nothing. */
std::vector<FactoryMissionText> hallwickFactoryMissions();
} // namespace kesh
