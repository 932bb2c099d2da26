#pragma once

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;

/** The end of a voice's glitch: the voice has exploded and falls silent at once; when its ball came back
    while the glitch ran (`rearmPending`), it is re-armed right away for its control. */
void endGlitch (EchoVoice& voice, const VoiceControl& control, const VoiceEnvironment& environment) noexcept;

/** Re-arms an exploded voice for its returning ball: a fresh glitch record (the explosion count stays),
    cleared filters, history and output blocks, its rings read as silent until written again, its smoothed
    values at the control's targets, its delay states, filters, placement and freeze loop set anew. */
void resetVoice (EchoVoice& voice, const VoiceControl& control, const VoiceEnvironment& environment) noexcept;
} // namespace kesh::echo
