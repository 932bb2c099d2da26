// Golden-output regression for the echo engine's sample path: a busy, fully deterministic scene per echo
// type (eight balls, some flipped, drifting through setObjects updates, wear and drive on, collisions in
// BOUNCE and EXPLODE modes, freeze switched on and off) is rendered for 2 s at 48 kHz and compared with a
// fingerprint recorded before the sample path was optimised (EchoGoldenOutputData.h).
//
// Tolerance: the faster path replaces library transcendentals by polynomial forms and hoists per-sample work
// to the 16-sample control step, which changes low-order bits; through the feedback loops such differences
// stay around 1e-6 of full scale. Each 4096-sample block's RMS must match within 1e-4 relative (plus 1e-7
// absolute for near-silent blocks) and each recorded raw sample within 1e-4 absolute: far below anything
// audible, yet a gain change of 0.01 dB, a one-sample shift of a read or a changed decision anywhere in the
// scene moves the fingerprint well past it.
//
// To record a new fingerprint (only after a deliberate change of the sound), run the test binary with
// HALLWICK_GOLDEN_PRINT=1 and paste the printed table into EchoGoldenOutputData.h.
#include "EchoRenderHelpers.h"
#include "echo/EchoParameterTable.h"
#include "machine/core/SceneEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace echotest;

constexpr double goldenRate = 48000.0;
constexpr int goldenBlock = 512;
constexpr int goldenLength = 96000; // 2 s
constexpr int rmsBlock = 4096;
constexpr int numRmsBlocks = (goldenLength + rmsBlock - 1) / rmsBlock; // 24, the last one partial
constexpr int numRawSamples = 12;
constexpr int rawSampleIndex[numRawSamples] = { 5000,  12345, 20011, 30000, 41234, 50007,
                                                57777, 63001, 70123, 80000, 88888, 95999 };

struct GoldenFingerprint
{
    double rmsLeft[numRmsBlocks];
    double rmsRight[numRmsBlocks];
    float rawLeft[numRawSamples];
    float rawRight[numRawSamples];
};

#include "EchoGoldenOutputData.h"

/** Renders the golden scene of one type; `perturb` scales the input of the second half (tests the test). */
Stereo renderGoldenScene (int type, float perturb = 1.0f)
{
    auto e = makeEngine (goldenRate, goldenBlock);
    e->setDefaultType (type);
    e->setParameter (kesh::echo::paramWear, 1.0f);
    e->setParameter (kesh::echo::paramDrive, 12.0f);
    e->setParameter (kesh::echo::paramFeedback, 0.6f);
    e->setParameter (kesh::echo::paramCollide, 1.0f); // BOUNCE first
    e->setTransport (120.0, 0.0, true);

    Stereo in { whiteNoise (goldenLength, 0.4f, 777u), whiteNoise (goldenLength, 0.4f, 4242u) };
    // A gap of silence and a louder burst so that gates, ducks and auto freeze see changes.
    for (int i = 36000; i < 44000; ++i)
        in.left[static_cast<size_t> (i)] = in.right[static_cast<size_t> (i)] = 0.0f;
    for (int i = 60000; i < 62000; ++i)
    {
        in.left[static_cast<size_t> (i)] *= 2.0f;
        in.right[static_cast<size_t> (i)] *= 2.0f;
    }
    for (int i = goldenLength / 2; i < goldenLength; ++i)
    {
        in.left[static_cast<size_t> (i)] *= perturb;
        in.right[static_cast<size_t> (i)] *= perturb;
    }

    EngineObject objects[8];
    Stereo out = in;
    double ppq = 0.0;
    for (int start = 0, blockNo = 0; start < goldenLength; start += goldenBlock, ++blockNo)
    {
        const double t = start / goldenRate;
        for (int k = 0; k < 8; ++k)
        {
            objects[k] = object (k, 0.1 + 0.1 * k, 0.3 + 0.08 * k, 0.4 + 0.07 * k);
            objects[k].flipped = (k % 3 == 1) ? 1 : 0;
            if (k % 2 == 0) // half the balls drift
            {
                objects[k].x = static_cast<float> (0.5 + 0.35 * std::sin (0.9 * t + k));
                objects[k].velocityX = static_cast<float> (0.315 * std::cos (0.9 * t + k));
                objects[k].moving = true;
            }
        }
        e->setObjects (objects, 8);
        e->setTransport (120.0, ppq, true);

        if (blockNo == 25 || blockNo == 60) // collisions in BOUNCE mode
        {
            kesh::SceneEvent hit;
            hit.kind = kesh::SceneEvent::collision;
            hit.a = blockNo == 25 ? 1 : 2;
            hit.b = blockNo == 25 ? 4 : 5;
            hit.strength = 0.8f;
            e->handleSceneEvent (hit);
        }
        if (blockNo == 70)
            e->setParameter (kesh::echo::paramCollide, 2.0f); // EXPLODE
        if (blockNo == 80)
        {
            kesh::SceneEvent hit;
            hit.kind = kesh::SceneEvent::collision;
            hit.a = 3;
            hit.b = 6;
            hit.strength = 0.9f;
            e->handleSceneEvent (hit);
        }
        if (blockNo == 100)
            e->setParameter (kesh::echo::paramFreeze, 1.0f);
        if (blockNo == 150)
            e->setParameter (kesh::echo::paramFreeze, 0.0f);

        const int len = std::min (goldenBlock, goldenLength - start);
        e->process (out.left.data() + start, out.right.data() + start, len);
        ppq += len * 2.0 / goldenRate;
    }
    return out;
}

GoldenFingerprint fingerprintOf (const Stereo& out)
{
    GoldenFingerprint f {};
    for (int b = 0; b < numRmsBlocks; ++b)
    {
        const auto from = static_cast<size_t> (b * rmsBlock);
        const auto to = static_cast<size_t> (std::min (goldenLength, (b + 1) * rmsBlock));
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

constexpr double rmsRelativeTolerance = 1e-4;
constexpr double rmsAbsoluteFloor = 1e-7;
constexpr double rawTolerance = 1e-4;

/** Number of fingerprint entries outside the tolerance (each one reported when `report` is set). */
int countMismatches (const GoldenFingerprint& got, const GoldenFingerprint& want, bool report)
{
    int bad = 0;
    const auto checkRms = [&] (double g, double w, int block, const char* side) {
        if (! (std::abs (g - w) <= rmsRelativeTolerance * std::abs (w) + rmsAbsoluteFloor))
        {
            ++bad;
            if (report)
                ADD_FAILURE() << side << " RMS of block " << block << ": got " << g << ", recorded " << w;
        }
    };
    const auto checkRaw = [&] (float g, float w, int i, const char* side) {
        if (! (std::abs (static_cast<double> (g) - w) <= rawTolerance))
        {
            ++bad;
            if (report)
                ADD_FAILURE() << side << " sample " << rawSampleIndex[i] << ": got " << g << ", recorded " << w;
        }
    };
    for (int b = 0; b < numRmsBlocks; ++b)
    {
        checkRms (got.rmsLeft[b], want.rmsLeft[b], b, "left");
        checkRms (got.rmsRight[b], want.rmsRight[b], b, "right");
    }
    for (int i = 0; i < numRawSamples; ++i)
    {
        checkRaw (got.rawLeft[i], want.rawLeft[i], i, "left");
        checkRaw (got.rawRight[i], want.rawRight[i], i, "right");
    }
    return bad;
}

void printFingerprint (const GoldenFingerprint& f)
{
    std::printf ("    {\n        { ");
    for (int b = 0; b < numRmsBlocks; ++b)
        std::printf ("%.17g%s", f.rmsLeft[b], b + 1 < numRmsBlocks ? ", " : " },\n        { ");
    for (int b = 0; b < numRmsBlocks; ++b)
        std::printf ("%.17g%s", f.rmsRight[b], b + 1 < numRmsBlocks ? ", " : " },\n        { ");
    for (int i = 0; i < numRawSamples; ++i)
        std::printf ("%.9gf%s", static_cast<double> (f.rawLeft[i]), i + 1 < numRawSamples ? ", " : " },\n        { ");
    for (int i = 0; i < numRawSamples; ++i)
        std::printf ("%.9gf%s", static_cast<double> (f.rawRight[i]), i + 1 < numRawSamples ? ", " : " },\n    },\n");
}

class EchoGoldenOutput : public ::testing::TestWithParam<int>
{
};

TEST_P (EchoGoldenOutput, BusySceneMatchesTheRecordedFingerprint)
{
    const int type = GetParam();
    const auto out = renderGoldenScene (type);
    const auto got = fingerprintOf (out);
    if (std::getenv ("HALLWICK_GOLDEN_PRINT") != nullptr)
        printFingerprint (got);

    // The scene must be busy enough to mean something: audible output in most blocks.
    int loudBlocks = 0;
    for (int b = 0; b < numRmsBlocks; ++b)
        loudBlocks += got.rmsLeft[b] > 1e-3 ? 1 : 0;
    EXPECT_GE (loudBlocks, numRmsBlocks / 2);

    EXPECT_EQ (countMismatches (got, goldenFingerprints[type], true), 0);
}

std::string typeName (const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = { "Tape", "Splice", "Clock", "Shimmer" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (AllTypes, EchoGoldenOutput, ::testing::Values (0, 1, 2, 3), typeName);

// The comparison is sharp enough to catch a real change: the same scene with the second second's input
// 0.01 dB louder no longer matches.
TEST (EchoGoldenOutputSensitivity, ASmallGainChangeIsCaught)
{
    const auto got = fingerprintOf (renderGoldenScene (kesh::echo::typeTape, 1.00115f));
    EXPECT_GT (countMismatches (got, goldenFingerprints[kesh::echo::typeTape], false), 0);
}
} // namespace
