#pragma once

#include "echo/EchoChannel.h"
#include "echo/blocks/DelayReads.h"
#include "echo/blocks/StereoSample.h"

#include <cmath>

namespace kesh::echo
{
/** readFaded of both channels of a voice at the same delay (see readFadedPair). */
inline StereoSample readSliceStereo (const EchoChannel& l, const EchoChannel& r, double delay) noexcept
{
    return readFadedPair (l.ring, l.ringCount, r.ring, r.ringCount, delay);
}
} // namespace kesh::echo
