#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The engine's musical time: the tempo, the samples rendered, and the anchor that ties the sample count to
    the song's beat. Between host updates the engine counts beats itself; it follows the host only when the
    host jumps or starts. */
struct EchoTransport
{
    double bpm = 120.0;
    int64_t sampleCounter = 0; // samples rendered since the last reset
    int64_t anchorSample = 0;  // the sample count at which the song stood at anchorBeat
    double anchorBeat = 0.0;
    bool wasPlaying = false; // the host's transport at the previous update

    /** The song's beat at the current sample count. */
    double beatAt (double sampleRate) const noexcept
    {
        return anchorBeat + static_cast<double> (sampleCounter - anchorSample) * bpm / 60.0 / sampleRate;
    }

    /** A host update: a tempo above 1 is taken (limited to 40..300) with the beat carried over; while playing,
        a host that starts or has jumped by more than 0.002 beat re-anchors the beat. A non-finite or absurd
        host position is ignored. */
    void follow (double newBpm, double ppqPosition, bool playing, double sampleRate) noexcept;

    /** Back to the start of the song: counters and anchor 0, not playing; the tempo stays. */
    void rewind() noexcept
    {
        sampleCounter = 0;
        anchorSample = 0;
        anchorBeat = 0.0;
        wasPlaying = false;
    }
};
} // namespace kesh::echo
