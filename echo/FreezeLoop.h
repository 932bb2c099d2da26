#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;

/** The automatic freeze of one sample; returns its level N (0..1). */
double autoFreezeStep (EchoEngine& engine, const VoiceSampleContext& sample) noexcept;

/** The voice's freeze loop pair, read while the total freeze is above 0. For now the loops are silent:
    a frozen voice only fades its input out. */
StereoSample readFreezeLoop (EchoEngine& engine, int voice, const VoiceSampleContext& sample) noexcept;
} // namespace kesh::echo
