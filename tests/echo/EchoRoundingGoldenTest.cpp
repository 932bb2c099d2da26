// Rounding-level regression for the echo engine: a long scene per echo type in which voices fall silent, stay
// silent long enough for every ring to hold only silence (about 11 s at 48 kHz), switch type while silent and
// sound again, rendered at 48 kHz and compared with a fingerprint of the engine as it was before its cost was
// cut (EchoRoundingGoldenData.h). Where EchoGoldenOutputTest pins the sound against the reference engine with
// room for polynomial forms, this one allows only what reordering the same double arithmetic can change: each
// quarter second's RMS within 1e-7 relative (plus 1e-9 absolute) and each recorded raw sample within 1e-6
// absolute. A changed coefficient (0.001 dB already), a shifted read or a voice that wakes up with a ring,
// a count or a position other than it would have had moves the fingerprint far past that.
//
// The same scene rendered in uneven host blocks (the objects and the transport still handed over every 512
// samples) gives the same samples: nothing in the engine depends on where a host block ends.
//
// To record a new fingerprint (only after a deliberate change of the sound), run the test binary with
// HALLWICK_GOLDEN_PRINT=1 and paste the printed table into EchoRoundingGoldenData.h.
#include "EchoRenderHelpers.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace echotest;

constexpr double sceneRate = 48000.0;
constexpr int sceneBlock = 512;
constexpr int sceneLength = 14 * 48000;
constexpr int rmsSegment = 12000; // a quarter second
constexpr int numSegments = sceneLength / rmsSegment;
constexpr int numRawSamples = 16;
constexpr int rawSampleIndex[numRawSamples] = { 3001,   20000,  47999,  70001,  100003, 150000, 200001, 260000,
                                                350007, 480000, 575001, 600000, 610007, 625000, 640001, 671999 };

struct RoundingFingerprint
{
    double rmsLeft[numSegments];
    double rmsRight[numSegments];
    float rawLeft[numRawSamples];
    float rawRight[numRawSamples];
};

#include "EchoRoundingGoldenData.h"

/** The host's block sizes in the uneven rendering, repeated; each 512-sample stretch is cut into them. */
constexpr int unevenChunks[] = { 7, 100, 1, 404, 64, 33, 16, 300, 128 };

/** Renders the scene of one type. `chunked`: the host's blocks are cut unevenly; `gain` scales the input of
    the last two seconds (tests the test). */
Stereo renderScene (int type, bool chunked, float gain = 1.0f)
{
    auto e = makeEngine (sceneRate, sceneBlock);
    e->setDefaultType (type);
    e->setParameter (kesh::echo::paramWear, 0.7f);
    e->setParameter (kesh::echo::paramDrive, 6.0f);
    e->setParameter (kesh::echo::paramFeedback, 0.55f);
    e->setParameter (kesh::echo::ballTypeParameterIndex (3), 3.0f); // ball 4 keeps CLOCK, whatever the global type

    Stereo in { whiteNoise (sceneLength, 0.3f, 99u), whiteNoise (sceneLength, 0.3f, 5150u) };
    for (int i = 2 * 48000; i < 3 * 48000; ++i) // a second of silence in the input
        in.left[static_cast<size_t> (i)] = in.right[static_cast<size_t> (i)] = 0.0f;
    for (int i = 12 * 48000; i < sceneLength; ++i)
    {
        in.left[static_cast<size_t> (i)] *= gain;
        in.right[static_cast<size_t> (i)] *= gain;
    }

    Stereo out = in;
    double ppq = 0.0;
    size_t chunk = 0;
    for (int start = 0; start < sceneLength; start += sceneBlock)
    {
        const double t = start / sceneRate;
        // Balls 1 and 4 sound throughout; ball 3 sounds from 1 s to 1.5 s only. Ball 2 leaves at 0.5 s and
        // comes back at 12 s: what its ring held 11.5 s before (0.6 s back in a ring of 10.9 s) would reach
        // its 1.5 s echo within a second, had the silence not overwritten it.
        EngineObject objects[4];
        int n = 0;
        objects[n] = object (0, 0.5 + 0.3 * std::sin (1.3 * t), 0.55, 0.8);
        objects[n].velocityX = static_cast<float> (0.39 * std::cos (1.3 * t));
        objects[n++].moving = true;
        if (t < 0.5 || t >= 12.0)
            objects[n++] = object (1, 0.82, 0.6, 1.0); // a 1.5 s echo
        if (t >= 1.0 && t < 1.5)
            objects[n++] = object (2, 0.7, 0.45, 0.6);
        objects[n++] = object (3, 0.2, 0.5, 1.0);
        e->setObjects (objects, n);
        e->setTransport (120.0, ppq, true);

        // The global type changes while the silent voices sleep, and changes back.
        if (start == 12 * 48000 - 256)
            e->setDefaultType ((type + 1) % 4);
        if (start == 12 * 48000 + 48000 / 2 - 256)
            e->setDefaultType (type);

        const int len = std::min (sceneBlock, sceneLength - start);
        if (! chunked)
        {
            e->process (out.left.data() + start, out.right.data() + start, len);
        }
        else
        {
            for (int done = 0; done < len;)
            {
                const int m = std::min (unevenChunks[chunk++ % std::size (unevenChunks)], len - done);
                e->process (out.left.data() + start + done, out.right.data() + start + done, m);
                done += m;
            }
        }
        ppq += len * 2.0 / sceneRate;
    }
    return out;
}

RoundingFingerprint fingerprintOf (const Stereo& out)
{
    RoundingFingerprint f {};
    for (int b = 0; b < numSegments; ++b)
    {
        const auto from = static_cast<size_t> (b * rmsSegment);
        const auto to = from + static_cast<size_t> (rmsSegment);
        f.rmsLeft[b] = rms (out.left, from, to);
        f.rmsRight[b] = rms (out.right, from, to);
    }
    for (int i = 0; i < numRawSamples; ++i)
    {
        f.rawLeft[i] = out.left[static_cast<size_t> (rawSampleIndex[i])];
        f.rawRight[i] = out.right[static_cast<size_t> (rawSampleIndex[i])];
    }
    return f;
}

constexpr double rmsRelativeTolerance = 1e-7;
constexpr double rmsAbsoluteFloor = 1e-9;
constexpr double rawTolerance = 1e-6;

int countMismatches (const RoundingFingerprint& got, const RoundingFingerprint& want, bool report)
{
    int bad = 0;
    const auto check = [&] (double g, double w, double tolerance, const char* what, int i) {
        if (! (std::abs (g - w) <= tolerance))
        {
            ++bad;
            if (report)
                ADD_FAILURE() << what << " " << i << ": got " << g << ", recorded " << w;
        }
    };
    for (int b = 0; b < numSegments; ++b)
    {
        check (got.rmsLeft[b], want.rmsLeft[b], rmsRelativeTolerance * std::abs (want.rmsLeft[b]) + rmsAbsoluteFloor,
               "left RMS of segment", b);
        check (got.rmsRight[b], want.rmsRight[b], rmsRelativeTolerance * std::abs (want.rmsRight[b]) + rmsAbsoluteFloor,
               "right RMS of segment", b);
    }
    for (int i = 0; i < numRawSamples; ++i)
    {
        check (got.rawLeft[i], want.rawLeft[i], rawTolerance, "left sample", rawSampleIndex[i]);
        check (got.rawRight[i], want.rawRight[i], rawTolerance, "right sample", rawSampleIndex[i]);
    }
    return bad;
}

void printFingerprint (const RoundingFingerprint& f)
{
    std::printf ("    {\n        { ");
    for (int b = 0; b < numSegments; ++b)
        std::printf ("%.17g%s", f.rmsLeft[b], b + 1 < numSegments ? ", " : " },\n        { ");
    for (int b = 0; b < numSegments; ++b)
        std::printf ("%.17g%s", f.rmsRight[b], b + 1 < numSegments ? ", " : " },\n        { ");
    for (int i = 0; i < numRawSamples; ++i)
        std::printf ("%.9gf%s", static_cast<double> (f.rawLeft[i]), i + 1 < numRawSamples ? ", " : " },\n        { ");
    for (int i = 0; i < numRawSamples; ++i)
        std::printf ("%.9gf%s", static_cast<double> (f.rawRight[i]), i + 1 < numRawSamples ? ", " : " },\n    },\n");
}

class EchoRoundingGolden : public ::testing::TestWithParam<int>
{
};

TEST_P (EchoRoundingGolden, SleepingAndWakingVoicesMatchTheRecordedFingerprintInAnyHostBlocks)
{
    const int type = GetParam();
    const auto out = renderScene (type, false);
    const auto got = fingerprintOf (out);
    if (std::getenv ("HALLWICK_GOLDEN_PRINT") != nullptr)
        printFingerprint (got);

    EXPECT_GT (got.rmsLeft[numSegments - 1], 1e-3);
    EXPECT_EQ (countMismatches (got, roundingFingerprints[type], true), 0);

    const auto uneven = renderScene (type, true);
    int differing = 0;
    for (size_t i = 0; i < out.left.size(); ++i)
        differing += (out.left[i] != uneven.left[i] || out.right[i] != uneven.right[i]) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

std::string typeName (const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = { "Tape", "Splice", "Clock", "Shimmer" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (AllTypes, EchoRoundingGolden, ::testing::Values (0, 1, 2, 3), typeName);

// The comparison is sharp enough to catch a wrong coefficient: the same scene with the last two seconds'
// input 0.001 dB louder no longer matches.
TEST (EchoRoundingGoldenSensitivity, AThousandthOfADecibelIsCaught)
{
    const auto got = fingerprintOf (renderScene (kesh::echo::typeTape, false, 1.000115f));
    EXPECT_GT (countMismatches (got, roundingFingerprints[kesh::echo::typeTape], false), 0);
}
} // namespace
