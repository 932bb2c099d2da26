#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;
class VoiceGlitchState;

/** The glitch schedule of one sample of a glitching voice (before its read stage): sub-event steps, the dry
    input falling away, the progress P with the wet and filter ramps from the onset, the envelope, and the
    TAPE stop (its speed and drift). */
void runGlitchSchedule (EchoVoice& voice, const VoiceSampleContext& sample) noexcept;

/** The glitch chain of one sample: the level fall, the stutter grid and the stutter of the grain, the burst
    from the type stage's pair (`typeOutput`, or the pair the type stage handed over in the glitch record)
    through high-pass, drive, low-pass and soft clip. Returns the voice's output pair and leaves in
    `glitchGain` the feedback gain of the glitching voice, from its normal gain `normalGain`. A new stutter
    step publishes the voice's state. */
StereoSample runGlitchChain (EchoVoice& voice, const VoiceEnvironment& environment, StereoSample typeOutput,
                             double normalGain, double& glitchGain) noexcept;

/** After the voice's output is mixed: the glitch ages by a sample and ends when it reaches its end (endGlitch,
    which re-arms the voice for its control when its ball came back meanwhile). */
void finishGlitchSample (EchoVoice& voice, const VoiceControl& control, const VoiceEnvironment& environment) noexcept;

/** Control step of a glitching voice: drive and the three filters follow the progress; a TAPE glitch's tone
    filter follows its speed. */
void updateGlitchFilters (EchoVoice& voice, double sampleRate) noexcept;

/** Copies the voice's glitch state into its published record for the interface. */
void publishVoiceState (const EchoVoice& voice, VoiceGlitchState& published) noexcept;
} // namespace kesh::echo
