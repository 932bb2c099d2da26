// Golden-output checks of the SPLICE stage's cheap per-sample forms: on fixed inputs they stay within a
// stated tolerance of the plain library forms they replace.
#include "echo/blocks/FastMath.h"
#include "echo/types/SliceFade.h"
#include "echo/types/SpliceDrive.h"
#include "echo/types/SpliceVoiceState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A fixed test input: a 220 Hz tone under light noise, at up to 1.2 full scale. */
std::vector<double> fixedInput (size_t n, double rate, double phaseOffset)
{
    std::vector<double> v (n);
    uint32_t seed = 987654321u;
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
        v[i] = 1.1 * std::sin (2.0 * pi * 220.0 * static_cast<double> (i) / rate + phaseOffset) + 0.1 * noise;
    }
    return v;
}
} // namespace

TEST (SpliceFastForms, DecibelsToGainFollowsThePowerFunction)
{
    double worst = 0.0;
    for (int i = -12000; i <= 12000; ++i)
    {
        const double dB = i * 0.01 + 0.000123;
        const double exact = std::pow (10.0, dB / 20.0);
        worst = std::max (worst, std::fabs (spliceDecibelsToGain (dB) / exact - 1.0));
    }
    EXPECT_LT (worst, 1.0e-8);
}

TEST (SpliceFastForms, SaturationWithoutTheDivisionByTheGainMatchesTheRationalTanh)
{
    // across the clip point of the rational tanh (|y a| = 4.97) and far beyond it
    double worst = 0.0;
    for (double a : { 1.0, 1.7, 2.818, 7.94, 15.85 })
        for (int i = -4000; i <= 4000; ++i)
        {
            const double y = i * 0.0005;
            worst = std::max (worst, std::fabs (spliceSaturate (y, a * a) - fastTanh (y * a) / a));
        }
    EXPECT_LT (worst, 1.0e-14);
}

TEST (SpliceFastForms, DriveOutputMatchesThePlainFormOnAFixedInput)
{
    // The slice's drive target changes every sixteenth (6000 samples at 120 BPM, 48 kHz), so the smoothed
    // drive glides through every value in between, the case the cheaper gain exists for.
    constexpr double rate = 48000.0;
    const std::vector<double> left = fixedInput (96000, rate, 0.0);
    const std::vector<double> right = fixedInput (96000, rate, 1.0);
    for (double driveDb : { 0.3, 1.0, 4.5, 9.0, 18.0 })
    {
        SpliceVoiceState st;
        st.prepare (rate);
        double plainDrive = 0.0;
        double worst = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (i % 6000 == 0)
                st.spliceDriveTarget = std::fmod (static_cast<double> (i / 6000) * 4.7, 12.0) - 6.0;
            const StereoSample fast = applySpliceDrive (st, { left[i], right[i] }, driveDb);

            plainDrive += (st.spliceDriveTarget - plainDrive) * 2.0 * pi * 50.0 / rate;
            const double dB = std::min (driveDb / 9.0, 1.0) * plainDrive + driveDb;
            const double a = std::pow (10.0, std::max (dB, 0.0) / 20.0);
            const double amount = std::min (driveDb, 1.0);
            const double l = left[i] + (fastTanh (left[i] * a) / a - left[i]) * amount;
            const double r = right[i] + (fastTanh (right[i] * a) / a - right[i]) * amount;
            worst = std::max ({ worst, std::fabs (fast.left - l), std::fabs (fast.right - r) });
        }
        EXPECT_LT (worst, 1.0e-8) << "drive " << driveDb << " dB";
    }
}

TEST (SpliceFastForms, DriveIsBypassedWithoutASetDrive)
{
    SpliceVoiceState st;
    st.prepare (48000.0);
    st.spliceDriveTarget = 5.0;
    const StereoSample y = applySpliceDrive (st, { 0.9, -0.4 }, 0.0);
    EXPECT_EQ (y.left, 0.9);
    EXPECT_EQ (y.right, -0.4);
    EXPECT_EQ (st.spliceDrive, 0.0) << "the drive offset waits while the drive is off";
}

TEST (SpliceFastForms, CrossFadeMatchesTheRaisedCosineOnAFixedInput)
{
    // shape over its whole range
    double worstShape = 0.0;
    for (int i = 0; i <= 100000; ++i)
    {
        const double x = i / 100000.0;
        const double w = raisedCosineRise (x);
        ASSERT_GE (w, 0.0);
        ASSERT_LE (w, 1.0);
        worstShape = std::max (worstShape, std::fabs (w - (0.5 - 0.5 * std::cos (pi * x))));
    }
    EXPECT_LT (worstShape, 1.0e-5);

    // a cut between two reads of the fixed input, with the fade lengths the stage uses
    const std::vector<double> from = fixedInput (4000, 48000.0, 0.0);
    const std::vector<double> to = fixedInput (4000, 48000.0, 2.0);
    for (int length : { 8, 32, 144, 240, 479, 3840 })
    {
        double worst = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double x = static_cast<double> (n) / length;
            const double fast = from[n] * (1.0 - raisedCosineRise (x)) + to[n] * raisedCosineRise (x);
            const double w = 0.5 - 0.5 * std::cos (pi * x);
            worst = std::max (worst, std::fabs (fast - (from[n] * (1.0 - w) + to[n] * w)));
        }
        EXPECT_LT (worst, 2.0e-5) << "fade of " << length;
    }
}
