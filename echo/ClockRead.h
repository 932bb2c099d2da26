#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** Advances a CLOCK voice's clock phase; true when it ticks this sample. */
bool clockTick (EchoEngine& engine, EchoVoice& voice) noexcept;

/** The CLOCK read stage. The character-rate ring and its quantisation join here; for now it is the plain
    read of the main ring at the target delay. */
StereoSample readClock (EchoEngine& engine, EchoVoice& voice, const VoiceSampleContext& sample, const VoiceReadInputs& in) noexcept;

/** Hands the written sample of one channel to the CLOCK voice's character-rate ring on a tick. */
void writeClock (EchoEngine& engine, EchoVoice& voice, int channel, double x, bool tick) noexcept;

/** Sets the CLOCK voice's anti-alias filters for its clock ratio, smoothed or at once. */
void setClockFilters (EchoEngine& engine, int voice, bool smooth) noexcept;
} // namespace kesh::echo
