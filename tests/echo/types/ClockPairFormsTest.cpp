// The CLOCK voice's two-channel forms against their one-channel originals, bit for bit: writeClockPair
// against writeClock of the left channel followed by the right (filters, drive, quantiser, peaks, print-through,
// rings and counts), and the paired clock-ring read against readClockRing.
#include "../EchoRenderHelpers.h"

#include "echo/EchoTypes.h"
#include "echo/types/ClockRead.h"
#include "echo/types/ClockRingRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace echotest;
using namespace kesh::echo;

namespace
{
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

bool sameLanes (DoublePair a, DoublePair b)
{
    return sameBits (a[0], b[0]) && sameBits (a[1], b[1]);
}

/** Where the write state of two voices differs (empty when it does not). */
std::string writeStateDifference (const EchoVoice& a, const EchoVoice& b)
{
    const ClockVoiceState& x = a.clockStage;
    const ClockVoiceState& y = b.clockStage;
    if (! sameLanes (x.clockWriteLow1.ic1eq, y.clockWriteLow1.ic1eq)
        || ! sameLanes (x.clockWriteLow1.ic2eq, y.clockWriteLow1.ic2eq))
        return "first write low-pass";
    if (! sameLanes (x.clockWriteLow2.ic1eq, y.clockWriteLow2.ic1eq)
        || ! sameLanes (x.clockWriteLow2.ic2eq, y.clockWriteLow2.ic2eq))
        return "second write low-pass";
    for (int ch = 0; ch < 2; ++ch)
    {
        if (! sameBits (x.clockPeak[ch], y.clockPeak[ch]))
            return "peak of channel " + std::to_string (ch);
        if (x.clockCount[ch] != y.clockCount[ch])
            return "tick count of channel " + std::to_string (ch);
        const DelayRing& r = a.channels[ch].clockRing;
        const DelayRing& s = b.channels[ch].clockRing;
        if (r.writeIndex != s.writeIndex)
            return "write position of channel " + std::to_string (ch);
        const int32_t newest = (r.writeIndex - 1) & r.mask;
        if (std::memcmp (&r.samples[static_cast<size_t> (newest)], &s.samples[static_cast<size_t> (newest)],
                         sizeof (float))
            != 0)
            return "written sample of channel " + std::to_string (ch);
    }
    if (! sameBits (x.quantSteps, y.quantSteps))
        return "quantiser steps";
    return {};
}

struct WritePairCase
{
    const char* name;
    double wear;
    double driveDb;     // the smoothed drive (0: off)
    double silentShare; // share of samples whose lane is exactly 0, each lane on its own
    double scale;       // input magnitude
    bool nonFinite;     // NaN and infinities among the last inputs
};

std::ostream& operator<< (std::ostream& os, const WritePairCase& c)
{
    return os << c.name;
}

class ClockWritePair : public ::testing::TestWithParam<WritePairCase>
{
};
} // namespace

TEST_P (ClockWritePair, WritesWhatTheTwoOneChannelCallsWriteBitForBit)
{
    const WritePairCase c = GetParam();
    constexpr int k = 3; // the print-through's seed follows the voice
    auto single = makeEngine (48000.0);
    auto paired = makeEngine (48000.0);
    for (EchoEngine* e : { single.get(), paired.get() })
    {
        e->settings.wear = c.wear;
        e->control.drive.driveSmoothedDb = c.driveDb;
        setClockFilters (e->voices[k].clockStage, e->constants, e->control.clockRatio, e->settings.wear, false);
    }
    EchoVoice& a = single->voices[k];
    EchoVoice& b = paired->voices[k];
    ASSERT_TRUE (a.channels[0].clockRing.isAllocated());

    std::mt19937 rng (1234u);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::uniform_real_distribution<double> share (0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int n = 150000;
    for (int i = 0; i < n; ++i)
    {
        double x[2];
        for (double& lane : x)
        {
            lane = share (rng) < c.silentShare ? 0.0 : c.scale * unit (rng);
            if (c.nonFinite && i > n - 400 && share (rng) < 0.05)
                lane = share (rng) < 0.5 ? nan : (unit (rng) < 0.0 ? -inf : inf);
        }
        // long silent stretches let the filters settle to exactly 0, one channel at a time as well
        if (c.silentShare > 0.0 && (i / 4000) % 3 == 1)
            x[(i / 12000) % 2] = 0.0;
        const bool tick = share (rng) < 0.67;
        // the drive is what the read stage set at the last tick
        if (tick && share (rng) < 0.1)
            a.clockStage.clockDrive = b.clockStage.clockDrive = 0.5 + 2.5 * share (rng);

        writeClock (a, single->control.drive, single->settings.wear, 0, x[0], tick);
        writeClock (a, single->control.drive, single->settings.wear, 1, x[1], tick);
        writeClockPair (b, paired->control.drive, paired->settings.wear, makePair (x[0], x[1]), tick);
        const std::string difference = writeStateDifference (a, b);
        ASSERT_TRUE (difference.empty()) << difference << " after sample " << i;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& r = a.channels[ch].clockRing.samples;
        const auto& s = b.channels[ch].clockRing.samples;
        EXPECT_EQ (std::memcmp (r.data(), s.data(), r.size() * sizeof (float)), 0) << "ring of channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (DriveWearSilenceAndRange, ClockWritePair,
                          ::testing::Values (WritePairCase { "clean", 0.0, 0.0, 0.0, 0.5, false },
                                             WritePairCase { "driven", 1.0, 9.0, 0.0, 0.5, false },
                                             WritePairCase { "lightly driven", 1.0, 0.4, 0.0, 0.8, false },
                                             // wear above 1: print-through of old material in some blocks of ticks
                                             WritePairCase { "worn through", 2.0, 12.0, 0.0, 0.7, false },
                                             WritePairCase { "silent channels", 1.5, 6.0, 0.3, 0.5, false },
                                             // quantiser steps beyond 2^31 and values near the flush limit
                                             WritePairCase { "huge", 0.5, 0.0, 0.0, 1.0e13, false },
                                             WritePairCase { "tiny", 1.0, 3.0, 0.1, 1.0e-19, false },
                                             WritePairCase { "non-finite", 1.0, 9.0, 0.1, 0.5, true }),
                          [] (const ::testing::TestParamInfo<WritePairCase>& caseInfo) {
                              std::string name = caseInfo.param.name;
                              for (char& ch : name)
                                  if (ch == ' ' || ch == '-')
                                      ch = '_';
                              return name;
                          });

//==============================================================================
TEST (ClockQuantiserPair, RoundsEachLaneAsTheScalarQuantiserDoes)
{
    // Halves of a step round away from zero; below 2^31 steps the pair truncates by conversion, beyond by
    // adding 2^52, from 2^52 on a value is its own step. sqrt (a a) is a, so these land on exact halves.
    std::vector<double> z = { 0.0,
                              -0.0,
                              1.0e-300,
                              1.0,
                              -1.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() };
    for (const double k : { 0.0, 1.0, 2.0, 7.0, 1000.0, 2147483646.0, 2147483647.0, 2147483648.0, 2147483649.0,
                            1099511627776.0, 4503599627370494.0, 4503599627370495.0, 9007199254740990.0 })
        for (const double half : { 0.0, 0.5, 0.25, 0.75 })
        {
            const double a = (k + half) / 2048.0;
            z.push_back (a * a);
            z.push_back (-(a * a));
        }
    std::mt19937 rng (7u);
    std::uniform_real_distribution<double> exponent (-40.0, 40.0);
    for (int i = 0; i < 2000; ++i)
        z.push_back ((i % 2 == 0 ? 1.0 : -1.0) * std::exp2 (exponent (rng)));

    int mismatches = 0;
    for (const double steps : { 2048.0, 2048.0 * std::exp2 (-0.75), 256.0 })
        for (size_t i = 0; i < z.size(); ++i)
        {
            // each value beside each of a few others, so that both lanes take every path
            const double other = z[(i * 7 + 3) % z.size()];
            const DoublePair q = quantiseSquareRootPair (makePair (z[i], other), steps);
            mismatches += sameBits (q[0], quantiseSquareRoot (z[i], steps)) ? 0 : 1;
            mismatches += sameBits (q[1], quantiseSquareRoot (other, steps)) ? 0 : 1;
        }
    EXPECT_EQ (mismatches, 0);
}

//==============================================================================
TEST (ClockRingPair, ReadsWhatReadClockRingReadsFromEachRing)
{
    DelayRing left, right;
    left.allocate (1024);
    right.allocate (1024);
    std::mt19937 rng (99u);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    for (int i = 0; i < 3000; ++i)
    {
        left.push (unit (rng));
        right.push (unit (rng));
    }
    const int32_t mask = left.mask;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Counts
    {
        int64_t left, right;
    };
    // counts below, at and beyond the ring size; different counts read one ring at a time
    const Counts counts[] = { { 0, 0 },     { 1, 1 },       { 40, 40 },
                              { 700, 700 }, { 3000, 3000 }, { int64_t { 1 } << 30, int64_t { 1 } << 30 },
                              { 40, 700 } };
    std::vector<double> delays = { nan,  -5.0, 0.0,  0.5,   1.0,    1.25,   2.0,   39.0,
                                   39.5, 40.0, 63.7, 500.0, 1021.0, 1022.0, 5000.0 };
    for (int i = 0; i < 400; ++i)
        delays.push_back (1100.0 * (0.5 + 0.5 * unit (rng)));

    int mismatches = 0;
    for (const Counts c : counts)
        for (const double d : delays)
        {
            const DoublePair y = readClockRingPair (left, c.left, right, c.right, mask, d);
            mismatches += sameBits (y[0], readClockRing (left, c.left, mask, d)) ? 0 : 1;
            mismatches += sameBits (y[1], readClockRing (right, c.right, mask, d)) ? 0 : 1;
        }
    EXPECT_EQ (mismatches, 0);

    // rings whose write positions differ, and an unsized one
    right.push (0.25);
    DelayRing empty;
    const DoublePair shifted = readClockRingPair (left, 3000, right, 3000, mask, 17.5);
    EXPECT_TRUE (sameBits (shifted[1], readClockRing (right, 3000, mask, 17.5)));
    const DoublePair unsized = readClockRingPair (left, 3000, empty, 3000, mask, 17.5);
    EXPECT_TRUE (sameBits (unsized[0], readClockRing (left, 3000, mask, 17.5)));
    EXPECT_EQ (unsized[1], 0.0);
}
