#include "echo/EchoTransport.h"

#include <cmath>

namespace kesh::echo
{
void EchoTransport::follow (double newBpm, double ppqPosition, bool playing, double sampleRate) noexcept
{
    double t = bpm;
    if (newBpm > 1.0) // also rejects NaN
        t = newBpm < 40.0 ? 40.0 : (300.0 < newBpm ? 300.0 : newBpm);

    if (t != bpm)
    {
        // Carry the beat position over so that it stays continuous across the tempo change.
        anchorBeat += static_cast<double> (sampleCounter - anchorSample) * bpm / 60.0 / sampleRate;
        anchorSample = sampleCounter;
        bpm = t;
    }

    // A host position that is not a sane finite number is ignored: the engine keeps counting by itself.
    const bool ppqUsable = std::isfinite (ppqPosition) && std::fabs (ppqPosition) < 1.0e12;
    if (playing && ppqUsable)
    {
        const double b = static_cast<double> (sampleCounter - anchorSample) * bpm / 60.0 / sampleRate + anchorBeat;
        if (! wasPlaying || std::fabs (ppqPosition - b) > 0.002)
        {
            anchorSample = sampleCounter;
            anchorBeat = ppqPosition;
        }
    }
    wasPlaying = playing;
}
} // namespace kesh::echo
