#pragma once

#include "echo/EchoVoice.h"

#include <cstdint>

namespace kesh::echo
{
struct ControlState;
struct EchoConstants;
struct EchoSettings;
struct EchoTransport;
struct GlideCoefficients;
struct VoiceControl;
class VoiceGlitchState;

/** The control step that runs every 16 samples: echo time targets, clock ratio and the CLOCK voices' filters,
    drive, glide times after a "doppler" change, the ducking's release, motion detection with its glide
    hand-over, detune of coinciding voices, fly-by pan, the voices' filters, and the glitching voices' filters
    with their published states. */
void runControlStep (ControlState& control, GlideCoefficients& glide, EchoVoice (&voices)[numEchoVoices],
                     const VoiceControl (&controls)[numEchoVoices], VoiceGlitchState (&published)[numEchoVoices],
                     const EchoConstants& constants, const EchoTransport& transport,
                     const EchoSettings& settings) noexcept;

/** The first process call after construction or reset: every smoothed value starts at its target. */
void runFirstCallInitialisation (ControlState& control, GlideCoefficients& glide, EchoVoice (&voices)[numEchoVoices],
                                 const VoiceControl (&controls)[numEchoVoices], const EchoConstants& constants,
                                 const EchoTransport& transport, const EchoSettings& settings) noexcept;

/** The echo time target of a voice in samples, a whole number of at least 3 and at most the longest echo: its
    control's position (extrapolated by its velocity for at most 0.1 s since `objectUpdateSample`) mapped
    through the range, at the tempo, doubled per clock shift step. */
double voiceDelayTarget (const VoiceControl& control, int64_t objectUpdateSample, const EchoConstants& constants,
                         const EchoTransport& transport, const EchoSettings& settings) noexcept;

/** The CLOCK type's rate divider: 1, 2, 4 or 8 by the range's length, doubled per clock shift step, at most 16. */
int32_t clockRatioOf (int rangeIndex, int clockShift) noexcept;
} // namespace kesh::echo
