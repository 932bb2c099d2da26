// Level guard: every echo type, fed noise with the loop pushed hard, stays finite and under a loudness
// ceiling for ten seconds of audio at several rates.
#include "EchoRenderHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace echotest;
using namespace kesh::echo;

namespace
{
// Runs every echo type at several sample rates with the loop gain pushed past one, feeding noise
// to both channels while eight moving voices are re-placed every 480-sample block. It then checks
// that each output sample is finite, that the peak stays at or below 1, and that the whole run's
// RMS lies between 0.01 and 0.9. Each GuardCase reaches the test through GetParam, and caseName
// turns it into a readable test name.
struct GuardCase
{
    double rate;
    int type;
};

std::string caseName (const ::testing::TestParamInfo<GuardCase>& info)
{
    // The type indexes this table directly, so it must stay within 0..3; for example, {48000.0, 2}
    // is named "Clock_48000".
    static const char* const names[] = { "Tape", "Splice", "Clock", "Shimmer" };
    return std::string (names[info.param.type]) + "_" + std::to_string (static_cast<int> (info.param.rate));
}
} // namespace

class EchoLevelGuard : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P (EchoLevelGuard, NoiseThroughEightHotVoicesStaysFiniteAndUnderTheCeiling)
{
    const GuardCase c = GetParam();
    auto e = makeEngine (c.rate);
    e->setDefaultType (c.type);
    e->setParameter (paramFeedback, 1.0f); // loop gain above 1: only the write stage's saturation holds it
    e->setParameter (paramDubThrow, 0.5f);
    e->setParameter (paramWear, 2.0f);
    e->setParameter (paramDrive, 18.0f);
    e->setParameter (paramDoppler, 1.0f);

    const int seconds = 10;
    const int block = 480;
    // Ten seconds at the case's rate: at 48000 Hz that is 480000 samples, or 1000 blocks of 480.
    const size_t total = static_cast<size_t> (c.rate) * seconds;
    double sumSquares = 0.0;
    float peak = 0.0f;
    std::vector<float> left, right;
    for (size_t done = 0; done < total;)
    {
        // the balls drift across the field so that the read positions glide and jump
        EngineObject objects[8];
        const double t = static_cast<double> (done) / c.rate;
        for (int k = 0; k < 8; ++k)
        {
            objects[k] = object (k, 0.5 + 0.45 * std::sin (0.7 * t + k), 0.95, k / 7.0);
            // The velocity is the derivative of the x path, 0.45 × 0.7 = 0.315 times the cosine,
            // so it agrees with how fast the voice really moves.
            objects[k].velocityX = static_cast<float> (0.315 * std::cos (0.7 * t + k));
            objects[k].flipped = k % 3 == 0;
            objects[k].moving = true;
        }
        e->setObjects (objects, 8);
        // The last block is shortened when the total is not a multiple of 480: at 22050 Hz, 220500
        // samples leave a final block of 180.
        const size_t n = std::min (static_cast<size_t> (block), total - done);
        // The seeds change with every block and differ between the channels, so no block repeats
        // earlier noise and left and right never carry the same signal.
        left = whiteNoise (n, 0.5f, static_cast<uint32_t> (done + 1));
        right = whiteNoise (n, 0.5f, static_cast<uint32_t> (done + 7));
        e->process (left.data(), right.data(), static_cast<int> (n));
        for (size_t i = 0; i < n; ++i)
        {
            // ASSERT stops at the first non-finite sample and reports its absolute sample index.
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "at " << done + i;
            peak = std::max ({ peak, std::fabs (left[i]), std::fabs (right[i]) });
            // Half the sum of both channels' squares is the frame's mean power; divided by the
            // frame count after the loop, it gives the RMS over both channels.
            sumSquares += 0.5 * (static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i]);
        }
        done += n;
    }
    const double level = std::sqrt (sumSquares / static_cast<double> (total));
    EXPECT_LE (peak, 1.0f) << "the output limiter's ceiling";
    EXPECT_LT (level, 0.9) << "RMS under -0.9 dBFS";
    // This lower bound keeps a silent or muted engine from passing the test.
    EXPECT_GT (level, 0.01) << "and the engine does sound";
}

INSTANTIATE_TEST_SUITE_P (TypesAndRates, EchoLevelGuard,
                          ::testing::Values (GuardCase { 22050.0, 0 }, GuardCase { 22050.0, 1 },
                                             GuardCase { 22050.0, 2 }, GuardCase { 22050.0, 3 },
                                             GuardCase { 48000.0, 0 }, GuardCase { 48000.0, 1 },
                                             GuardCase { 48000.0, 2 }, GuardCase { 48000.0, 3 },
                                             GuardCase { 96000.0, 3 }, GuardCase { 192000.0, 0 }),
                          caseName);
