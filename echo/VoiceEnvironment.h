#pragma once

#include "echo/EchoVoice.h"

#include <atomic>
#include <cstdint>

namespace kesh::echo
{
struct ControlState;
struct EchoConstants;
struct EchoSettings;
struct EchoTransport;
struct FreezeCapture;
struct FreezeState;
struct GlideCoefficients;
class VoiceGlitchState;

/** What a voice's stages see of the engine around them: the rates and constants, the musical time, the
    settings, the values of the last control step and the freeze, all to read. A voice stage changes nothing
    here but the glide coefficients that all voices share (recomputed with a voice's glide times) and what the
    interface reads: the voice's own published glitch record and the explosion latches. Built by the engine
    from its records; it holds references only. */
struct VoiceEnvironment
{
    const EchoConstants& constants;
    const EchoTransport& transport;
    const EchoSettings& settings;
    const ControlState& control;
    const FreezeState& freezing;
    const FreezeCapture& capture;
    GlideCoefficients& glide;
    VoiceGlitchState (&published)[numEchoVoices]; // entry k: voice k's glitch state for the interface
    std::atomic<uint8_t> (&explosionLatch)[2];    // set when a ball explodes (see EchoEngine)
};
} // namespace kesh::echo
