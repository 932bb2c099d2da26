#pragma once

namespace kesh::echo
{
class EchoEngine;

/** The end of voice k's glitch: the voice has exploded and falls silent at once; when its ball came back
    while the glitch ran (`rearmPending`), it is re-armed right away. */
void endGlitch (EchoEngine& engine, int voice) noexcept;

/** Re-arms an exploded voice for its returning ball: a fresh glitch record (the explosion count stays),
    cleared filters, history and output blocks, its rings read as silent until written again, its smoothed
    values at the control's targets, its delay states, filters, placement and freeze loop set anew. */
void resetVoice (EchoEngine& engine, int voice) noexcept;
} // namespace kesh::echo
