#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** The wear colour of TAPE, SHIMMER and SPLICE voices (dropouts, hiss, dulling). Runs only while wear is
    above 0; for now the pair passes unchanged. */
StereoSample wearColour (EchoEngine& engine, EchoVoice& voice, const VoiceSampleContext& sample, StereoSample in) noexcept;
} // namespace kesh::echo
