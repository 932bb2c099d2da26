#include "machine/core/BlowUpStage.h"

#include <gtest/gtest.h>

// The suite's global operator new counter, shared by every test file of this binary once it lives
// in AllocationCounter.h/.cpp (only one file may replace operator new).
#if __has_include("AllocationCounter.h")
#include "AllocationCounter.h"
#define HALLWICK_MOTION_ALLOCATION_COUNTER 1
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace kesh;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

std::vector<float> sineWave (double hz, double amplitude, size_t n)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate));
    return v;
}

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

/** A prepared stage at 48 kHz. */
class BlowUpFixture : public ::testing::Test
{
protected:
    BlowUpState state;

    void SetUp() override { prepareBlowUp (state, rate, false); }

    /** Processes one silent sample and returns the target it used. */
    double stepTarget()
    {
        float l = 0.0f, r = 0.0f;
        processBlowUp (state, &l, &r, 1);
        return state.target;
    }
};
} // namespace

TEST (BlowUpEnvelope, ShapeAtWorkedAges)
{
    struct Case
    {
        double age, height, expected;
    };
    const Case cases[] = {
        { 0.0, 1.0, 0.0 },       { 0.0075, 1.0, 0.5 }, { 0.015, 0.8, 0.8 }, { 0.2, 0.8, 0.8 },
        { 0.3149, 1.0, 1.0 },    { 0.315, 1.0, 1.0 },  { 0.665, 1.0, 0.5 }, { 0.665, 0.4, 0.2 },
        { 1.0149999, 1.0, 0.0 }, { 1.015, 1.0, 0.0 },  { 2.0, 1.0, 0.0 },   { 1e9, 1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (blowUpEnvelope (c.age, c.height), c.expected, 1e-9) << "age " << c.age << ", height " << c.height;
}

TEST_F (BlowUpFixture, SingleFullTriggerRisesHoldsAndFallsOnTime)
{
    queueBlowUp (state, 1.0f, 0);
    const auto samples = [] (double seconds) { return static_cast<int> (std::lround (seconds * rate)); };
    std::vector<double> target, envelope;
    for (int i = 0; i < samples (1.2); ++i)
    {
        target.push_back (stepTarget());
        envelope.push_back (state.envelope);
    }

    // Linear rise over 15 ms (720 samples), from 0 at the trigger's own sample.
    EXPECT_EQ (target[0], 0.0);
    for (const int i : { 1, 180, 360, 719 })
        EXPECT_NEAR (target[static_cast<size_t> (i)], i / 720.0, 1e-9);
    EXPECT_NEAR (target[720], 1.0, 1e-9);
    // Held at 1 to 315 ms, half way down at 665 ms, 0 from 1.015 s.
    EXPECT_EQ (target[static_cast<size_t> (samples (0.2))], 1.0);
    EXPECT_EQ (target[static_cast<size_t> (samples (0.315) - 1)], 1.0);
    EXPECT_NEAR (target[static_cast<size_t> (samples (0.665))], 0.5, 1e-3);
    EXPECT_GT (target[static_cast<size_t> (samples (1.015) - 2)], 0.0);
    EXPECT_EQ (target[static_cast<size_t> (samples (1.015) + 1)], 0.0);

    // The envelope follows with the 10 ms smoothing: one sample in it is 1/480 of the way there,
    // by the end of the hold it has arrived, and it dies away to exactly 0 after the fall.
    EXPECT_NEAR (envelope[1], target[1] * (1.0 - std::exp (-1.0 / 480.0)), 1e-12);
    EXPECT_LT (envelope[720], target[720]);
    EXPECT_NEAR (envelope[static_cast<size_t> (samples (0.3))], 1.0, 1e-9);
    EXPECT_GT (envelope[static_cast<size_t> (samples (1.015))], 0.0);
    EXPECT_EQ (envelope.back(), 0.0);
    EXPECT_EQ (state.triggerCount, 0);
}

TEST_F (BlowUpFixture, TriggerHeights)
{
    struct Case
    {
        const char* what;
        std::vector<float> strengths; // queued at the same offset
        float laterStrength;          // queued 100 ms later when >= 0 (during the hold)
        double expectedPeak;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "one full trigger", { 1.0f }, -1.0f, 1.0 },
        { "strength clamped to 1", { 3.0f }, -1.0f, 1.0 },
        { "negative strength is 0", { -0.5f }, -1.0f, 0.0 },
        { "not a number is 0", { nan }, -1.0f, 0.0 },
        // The second trigger restarts the age first, so it sees an envelope of 0: 0.5 again.
        { "two halves at the same offset", { 0.5f, 0.5f }, -1.0f, 0.5 },
        // During the hold the current value 0.5 adds (1 - 0.25) x 0.5.
        { "a half on a held half", { 0.5f }, 0.5f, 0.875 },
        { "a full one on a held half is capped", { 0.5f }, 1.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prepareBlowUp (state, rate, false);
        for (const float s : c.strengths)
            queueBlowUp (state, s, 10);
        std::vector<float> l (4800, 0.1f), r (4800, 0.1f);
        processBlowUp (state, l.data(), r.data(), 4800);
        if (c.laterStrength >= 0.0f)
        {
            queueBlowUp (state, c.laterStrength, 0);
            processBlowUp (state, l.data(), r.data(), 1);
        }
        EXPECT_NEAR (state.peak, c.expectedPeak, 1e-7);
    }
}

TEST_F (BlowUpFixture, QueueHoldsEightAndCarriesLateTriggersIntoTheNextChunk)
{
    for (int i = 0; i < 10; ++i)
        queueBlowUp (state, 0.1f * static_cast<float> (i), 100 + i);
    EXPECT_EQ (state.triggerCount, 8);
    EXPECT_FLOAT_EQ (state.triggerStrength[7], 0.7f);
    prepareBlowUp (state, rate, false);
    EXPECT_EQ (state.triggerCount, 0);

    // A trigger at offset 600 of 512-sample chunks fires at sample 88 of the second chunk; its
    // target is still 0 there, so the first changed sample is the one after. However the chunks
    // fall, the output is the same to the bit; with 601-sample chunks the trigger lands on a
    // chunk's last sample, where it still reads 0, and must go on rising in the next chunk.
    const std::vector<float> input = sineWave (440.0, 0.3, 4096);
    std::vector<float> reference;
    for (const int chunk : { 512, 1, 7, 600, 601, 4096 })
    {
        SCOPED_TRACE (chunk);
        prepareBlowUp (state, rate, false);
        std::vector<float> l = input, r = input;
        queueBlowUp (state, 1.0f, 600);
        for (int pos = 0; pos < 4096; pos += chunk)
        {
            const int n = std::min (chunk, 4096 - pos);
            processBlowUp (state, l.data() + pos, r.data() + pos, n);
            if (pos + n <= 600)
            {
                EXPECT_EQ (state.triggerCount, 1); // still waiting, offset moved on by the chunk
            }
            if (state.triggerCount == 1)
            {
                EXPECT_EQ (state.triggerOffset[0], 600 - (pos + n));
            }
        }
        const auto firstChange = std::mismatch (l.begin(), l.end(), input.begin()).first - l.begin();
        EXPECT_EQ (firstChange, 601);
        if (reference.empty())
            reference = l;
        EXPECT_EQ (l, reference);
        EXPECT_EQ (r, reference);
    }

    // Negative offsets count as "now".
    prepareBlowUp (state, rate, false);
    queueBlowUp (state, 1.0f, -5);
    EXPECT_EQ (state.triggerOffset[0], 0);
}

TEST_F (BlowUpFixture, IdleStagePassesEverythingUntouched)
{
    std::vector<float> l = sineWave (440.0, 0.5, 2048), r = sineWave (330.0, 0.5, 2048);
    l[17] = std::numeric_limits<float>::quiet_NaN(); // not even looked at while idle
    std::vector<float> l0 = l;
    const std::vector<float> r0 = r;
    processBlowUp (state, l.data(), r.data(), 2048);
    EXPECT_TRUE (std::isnan (l[17]));
    l[17] = l0[17] = 0.0f;
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);

    // After a burst has died away the stage is idle again and passes the signal to the bit.
    queueBlowUp (state, 1.0f, 0);
    std::vector<float> burst (static_cast<size_t> (1.5 * rate), 0.2f);
    std::vector<float> burstRight = burst;
    processBlowUp (state, burst.data(), burstRight.data(), static_cast<int> (burst.size()));
    EXPECT_EQ (state.envelope, 0.0);
    l = l0;
    processBlowUp (state, l.data(), r.data(), 2048);
    EXPECT_EQ (l, l0);
}

TEST_F (BlowUpFixture, LevelMatchTurnsTheBurstDownToTheInputNeverUp)
{
    // A -20 dB sine under a full burst: compressed, driven and made up by 18 dB it comes out far
    // louder; with the match its smoothed power follows the input's.
    const size_t n = static_cast<size_t> (0.4 * rate);
    const std::vector<float> input = sineWave (1000.0, 0.1, n);
    const size_t from = static_cast<size_t> (0.1 * rate), to = static_cast<size_t> (0.3 * rate); // inside the hold

    double loudness[2] = {};
    for (const bool match : { false, true })
    {
        prepareBlowUp (state, rate, match);
        std::vector<float> l = input, r = input;
        queueBlowUp (state, 1.0f, 0);
        for (size_t pos = 0; pos < n; pos += 256)
        {
            processBlowUp (state, l.data() + pos, r.data() + pos, static_cast<int> (std::min<size_t> (256, n - pos)));
            ASSERT_LE (state.matchGain, 1.0);
        }
        loudness[match ? 1 : 0] = 20.0 * std::log10 (rms (l, from, to) / rms (input, from, to));
    }
    EXPECT_GT (loudness[0], 12.0);
    EXPECT_NEAR (loudness[1], 0.0, 1.0);

    // Material that the burst makes quieter is left alone: the wanted match gain is never above 1.
    for (const float amplitude : { 0.001f, 0.01f, 0.5f, 1.0f, 4.0f })
    {
        SCOPED_TRACE (amplitude);
        prepareBlowUp (state, rate, true);
        std::vector<float> l = sineWave (100.0, amplitude, n), r = sineWave (7000.0, amplitude, n);
        queueBlowUp (state, 1.0f, 0);
        for (size_t pos = 0; pos < n; ++pos)
        {
            processBlowUp (state, &l[pos], &r[pos], 1);
            ASSERT_LE (state.matchGain, 1.0);
        }
    }
}

TEST_F (BlowUpFixture, MonoAndNonFiniteInputKeepTheStateFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool match : { false, true })
    {
        prepareBlowUp (state, rate, match);
        std::vector<float> l = sineWave (220.0, 0.8, 24000), r = l;
        for (size_t i = 3000; i < 3200; ++i)
        {
            l[i] = (i % 3) ? nan : inf;
            r[i] = (i % 2) ? -inf : 3e38f;
        }
        queueBlowUp (state, 1.0f, 2900);
        processBlowUp (state, l.data(), r.data(), 12000);
        queueBlowUp (state, 0.7f, 0);
        processBlowUp (state, l.data() + 12000, nullptr, 12000); // mono: the left stands in for the right
        for (size_t i = 2901; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i])) << "at " << i;
        for (const double v : { state.envelope, state.detector, state.gain, state.lowPassL, state.lowPassR, state.dcL,
                                state.dcR, state.dryPower, state.wetPower, state.matchGain })
            EXPECT_TRUE (std::isfinite (v));
    }
}

TEST_F (BlowUpFixture, EnvelopeTimingHoldsAtEveryRate)
{
    for (const double r : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (r);
        prepareBlowUp (state, r, false);
        queueBlowUp (state, 1.0f, 0);
        int lastNonZero = -1, firstFull = -1;
        for (int i = 0; i < static_cast<int> (1.2 * r); ++i)
        {
            const double t = stepTarget();
            if (t > 0.0)
                lastNonZero = i;
            if (firstFull < 0 && t == 1.0)
                firstFull = i;
        }
        EXPECT_NEAR (firstFull / r, 0.015, 1.5 / r);
        EXPECT_NEAR (lastNonZero / r, 1.015, 1.5 / r);
        EXPECT_EQ (state.envelope, 0.0);
    }
}

TEST_F (BlowUpFixture, ProcessingAllocatesNothing)
{
#ifdef HALLWICK_MOTION_ALLOCATION_COUNTER
    prepareBlowUp (state, 96000.0, true);
    std::vector<float> l = sineWave (300.0, 0.7, 96000), r = l;
    std::size_t allocations = 0;
    {
        kesh::test::ScopedAllocationCount counter;
        for (int pos = 0; pos < 96000; pos += 480)
        {
            for (int k = 0; k < 3; ++k)
                queueBlowUp (state, 0.4f, 100 * k);
            processBlowUp (state, l.data() + pos, pos % 960 == 0 ? nullptr : r.data() + pos, 480);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
#else
    GTEST_SKIP() << "needs the suite's shared operator new counter (tests/motion/AllocationCounter.h)";
#endif
}
