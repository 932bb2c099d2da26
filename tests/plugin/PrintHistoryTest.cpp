#include "machine/PrintHistory.h"

#include <gtest/gtest.h>

using namespace kesh;

namespace
{
/** A history of `seconds` at 48 kHz whose output is a ramp of the sample index (never silent). */
struct History
{
    PrintHistory history;

    History (double seconds, double written, PrintHistory::BlockPosition position, double rate = 48000.0)
    {
        history.prepare (rate, seconds);
        const int total = (int) written;
        std::vector<float> block (1000);
        for (int start = 0; start < total; start += 1000)
        {
            const int n = std::min (1000, total - start);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = 0.001f + 1.0e-7f * (float) ((start + i) % 100000);
            if (start + n >= total)
                history.publishPlayHead (position); // the last block starts here
            history.append (block.data(), nullptr, n);
        }
    }
};

PrintHistory::BlockPosition at (double ppq, bool playing, double bpm = 120.0)
{
    PrintHistory::BlockPosition p;
    p.ppqPosition = ppq;
    p.hasPpq = true;
    p.playing = playing;
    p.bpm = bpm;
    p.beatsPerBar = 4.0;
    p.latency = 0;
    return p;
}
} // namespace

TEST (PrintHistory, CapturesEndOnTheLastBarLineWhilePlaying)
{
    // 10 s written; the last block (1000 samples) starts at song position 16.25 - 1000 / 24000 beats,
    // so the newest sample lies 0.25 beats (6,000 samples) after the bar line at beat 16.
    const double lastBlockStartBeat = 16.25 - 1000.0 / 24000.0;
    History h (40.0, 480000, at (lastBlockStartBeat, true));
    PrintCapture capture;
    ASSERT_TRUE (h.history.captureRecentBars (2, capture));
    EXPECT_TRUE (capture.barAligned);
    EXPECT_EQ (capture.bars, 2);
    EXPECT_EQ (capture.audio.getNumSamples(), 192000);
    // The last captured sample is the one 6,000 samples before the newest (index 479999).
    const int lastIndex = 479999 - 6000;
    EXPECT_FLOAT_EQ (capture.audio.getSample (0, 191999), 0.001f + 1.0e-7f * (float) (lastIndex % 100000));
    EXPECT_EQ (capture.audio.getSample (1, 191999), capture.audio.getSample (0, 191999)); // mono doubled
}

TEST (PrintHistory, CaptureLengthRules)
{
    const struct
    {
        const char* what;
        double seconds, written, bpm;
        bool playing;
        int bars, expectedBars, expectedSamples;
        bool aligned;
    } cases[] = {
        { "stopped host: whole bars ending at the newest sample", 40, 480000, 120, false, 2, 2, 192000, false },
        { "no tempo: 8 seconds", 40, 480000, 0, true, 2, 0, 384000, false },
        { "1 BPM counts as no tempo", 40, 480000, 1, true, 2, 0, 384000, false },
        { "no tempo, less written", 40, 100000, 0, false, 4, 0, 100000, false },
        { "16 bars at 60 BPM do not fit, 8 do", 40, 48000.0 * 45, 60, false, 16, 8, 48000 * 32, false },
        { "3 bars do not fit and fall to 1", 10, 48000.0 * 15, 60, false, 3, 1, 48000 * 4, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        History h (c.seconds, c.written, at (3.0, c.playing, c.bpm));
        PrintCapture capture;
        ASSERT_TRUE (h.history.captureRecentBars (c.bars, capture));
        EXPECT_EQ (capture.bars, c.expectedBars);
        EXPECT_EQ (capture.audio.getNumSamples(), c.expectedSamples);
        EXPECT_EQ (capture.barAligned, c.aligned);
        const int newest = (int) c.written - 1;
        EXPECT_FLOAT_EQ (capture.audio.getSample (0, c.expectedSamples - 1),
                         0.001f + 1.0e-7f * (float) (newest % 100000));
    }
}

TEST (PrintHistory, NothingToPrint)
{
    PrintHistory none;
    none.prepare (48000.0, 0.0);
    PrintCapture capture;
    EXPECT_FALSE (none.exists());
    EXPECT_FALSE (none.captureRecentBars (1, capture));

    PrintHistory silent;
    silent.prepare (48000.0, 10.0);
    EXPECT_FALSE (silent.captureRecentBars (1, capture)); // nothing written
    std::vector<float> zeros (48000, 0.0f);
    silent.append (zeros.data(), zeros.data(), 48000);
    EXPECT_FALSE (silent.captureRecentBars (1, capture)); // only silence
}

TEST (PrintHistory, SlowTempoNeverReadsOverwrittenAudio)
{
    // At 20 BPM a bar lasts 12 s, longer than the 8-second margin: shifting back to the bar line
    // would reach past the oldest sample still held. The capture is shortened instead.
    const double seconds = 10.0, written = 48000.0 * 60; // the ring (18 s) has wrapped many times
    const double lastBlockStartBeat = 4.0 * 7 + 3.9;     // the newest sample lies late in a bar
    History h (seconds, written, at (lastBlockStartBeat, true, 20.0));
    PrintCapture capture;
    ASSERT_TRUE (h.history.captureRecentBars (1, capture));
    const int n = capture.audio.getNumSamples();
    ASSERT_GT (n, 0);
    EXPECT_FALSE (capture.barAligned);
    EXPECT_EQ (capture.bars, 0); // not a whole bar: nothing claims otherwise
    // Every captured sample is the one written for its position, none a newer one that overwrote it.
    const int newest = (int) written - 1;
    const int last =
        newest - (int) std::llround ((lastBlockStartBeat + 1000.0 / (48000.0 * 60.0 / 20.0) - 28.0) * 48000.0 * 3.0);
    for (int j = 0; j < n; j += 997)
        ASSERT_FLOAT_EQ (capture.audio.getSample (0, j), 0.001f + 1.0e-7f * (float) ((last - (n - 1) + j) % 100000))
            << j;
}
