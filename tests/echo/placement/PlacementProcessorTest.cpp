// The stereo placement processor: pan laws, far-ear delay, head shadow, all-pass dispersion and glides.
#include "echo/placement/PlacementProcessor.h"
#include "echo/VoiceBlockStage.h"
#include "echo/placement/PlacementCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace kesh::echo;

namespace
{
// Settings are applied once per block of B samples, and gains and delays ramp across each block.
constexpr int B = PlacementProcessor::blockSize;
constexpr double pi = 3.14159265358979323846;

/** The voice's first processor: pan law, interaural delay and head shadow, as a voice sets it. */
PlacementSettings firstStage (double pan, int placementMode = 0)
{
    return firstPlacementSettings (pan, placementMode);
}

/** The voice's second processor (unity gains, dispersion only) at a chosen dispersion depth. */
PlacementSettings secondStage (double pan, double dispersion = 0.82)
{
    // Mode 0 settings for the second processor, with the dispersion depth then overwritten.
    PlacementSettings s = secondPlacementSettings (pan, 0);
    s.dispersion = dispersion;
    return s;
}

/** Gains only: no delay, shadow or dispersion. */
PlacementSettings lawOnly (int lawMode, bool makeUp, double pan, double amount = 1.0)
{
    // Every other field keeps its default. The law test below shows that the defaults leave the
    // delay, shadow and dispersion off.
    PlacementSettings s;
    s.pan = pan;
    s.amount = amount;
    s.lawMode = lawMode;
    s.makeUp = makeUp;
    return s;
}

/** A processor (on the heap: its curves make it large) prepared and settled on the given settings. */
std::unique_ptr<PlacementProcessor> settled (const PlacementSettings& s, double rate = 48000.0, double smoothMs = 0.0)
{
    auto p = std::make_unique<PlacementProcessor>();
    // The target is written before prepare. The glide tests rely on this: a processor made here
    // starts at its target instead of gliding toward it.
    p->target = s;
    p->prepare (rate, smoothMs);
    return p;
}

struct Block
{
    float left[B] = {};
    float right[B] = {};
};

/** Runs `samples` samples of the two inputs through p (zero-padded to whole blocks). */
void run (PlacementProcessor& p, const std::vector<float>& inLeft, const std::vector<float>& inRight,
          std::vector<float>& outLeft, std::vector<float>& outRight)
{
    const size_t n = inLeft.size();
    // The sample count is rounded up to whole blocks, and the tail is zero-padded. Each block is
    // then processed in place in the output vectors.
    const size_t blocks = (n + B - 1) / B;
    outLeft.assign (blocks * B, 0.0f);
    outRight.assign (blocks * B, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        outLeft[i] = inLeft[i];
        outRight[i] = inRight[i];
    }
    for (size_t b = 0; b < blocks; ++b)
        p.process (outLeft.data() + b * B, outRight.data() + b * B);
}

std::vector<float> impulse (size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

/** |H| of a finite impulse response at angular frequency w (radians per sample). */
double magnitudeAt (const std::vector<float>& h, double w)
{
    // Sums h[n]·e^(-iwn). The phasor is advanced by repeated multiplication rather than a cos and
    // sin per sample.
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> phasor (1.0, 0.0);
    std::complex<double> sum (0.0, 0.0);
    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += static_cast<double> (h[n]) * phasor;
        phasor *= step;
        if ((n & 1023) == 1023)
            phasor /= std::abs (phasor); // keep the rotation on the unit circle over long responses
    }
    return std::abs (sum);
}

// Checks the shadow filter states, every dispersion stage state and both delay rings for NaN or
// infinity.
bool allFinite (const PlacementProcessor& p)
{
    for (const auto& f : p.shadow)
        if (! std::isfinite (f.x1) || ! std::isfinite (f.y1))
            return false;
    for (const auto& chain : p.dispersion)
        for (const auto& stage : chain.stages)
            if (! std::isfinite (stage.state))
                return false;
    for (float v : p.ringLeft.samples)
        if (! std::isfinite (v))
            return false;
    for (float v : p.ringRight.samples)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

//==============================================================================
// Pan laws

TEST (PlacementProcessor, PanLawGainsAtTheWorkedPositions)
{
    // The +3 dB make-up factor is 10^(3/20) ≈ 1.4125.
    const double makeUp3 = std::pow (10.0, 3.0 / 20.0); // 1.4125
    struct Row
    {
        int lawMode;
        bool makeUp;
        double pan, amount, left, right;
    };
    // A positive pan lowers the left gain. With law 0 at pan 0.5, the left gain is (1 - 0.5)^2 =
    // 0.25. Pan 0.25 with amount 2 gives 0.5 and the same 0.25. Pan 0.9 with amount 2 gives 1.8,
    // which is limited to 1 and makes the left gain 0. The law 2 gains at ±0.5 square to 0.147 and
    // 0.854, a power of about 1.001.
    const Row rows[] = {
        // squared-linear: the near side stays at 1, the far side falls as (1 - |o|)^2
        { 0, false, 0.0, 1.0, 1.0, 1.0 },
        { 0, true, 0.0, 1.0, 1.0, 1.0 },
        { 0, false, 0.5, 1.0, 0.25, 1.0 },
        { 0, false, -0.5, 1.0, 1.0, 0.25 },
        { 0, false, 0.25, 2.0, 0.25, 1.0 }, // amount scales the pan
        { 0, false, 0.9, 2.0, 0.0, 1.0 },   // and the product is limited to the field
        { 0, false, 0.9, 0.0, 1.0, 1.0 },   // amount 0: unity gains whatever the pan
        // sine-cosine laws: the centre sits L dB down, or at 0 dB with make-up
        { 1, false, 0.0, 1.0, std::pow (10.0, -2.5 / 20.0), std::pow (10.0, -2.5 / 20.0) },
        { 2, false, 0.0, 1.0, std::pow (10.0, -3.0 / 20.0), std::pow (10.0, -3.0 / 20.0) },
        { 3, false, 0.0, 1.0, std::pow (10.0, -4.5 / 20.0), std::pow (10.0, -4.5 / 20.0) },
        { 4, false, 0.0, 1.0, std::pow (10.0, -6.0 / 20.0), std::pow (10.0, -6.0 / 20.0) }, // any other mode: 6 dB
        { -1, false, 0.0, 1.0, std::pow (10.0, -6.0 / 20.0), std::pow (10.0, -6.0 / 20.0) },
        { 1, true, 0.0, 1.0, 1.0, 1.0 },
        { 3, true, 0.0, 1.0, 1.0, 1.0 },
        { 2, true, 1.0, 1.0, 0.0, makeUp3 },
        { 2, true, -1.0, 1.0, makeUp3, 0.0 },
        { 3, false, 1.0, 1.0, 0.0, 1.0 },
        { 2, false, 0.5, 1.0, 0.38394322, 0.92412984 },
        { 2, false, -0.5, 1.0, 0.92412984, 0.38394322 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "law " << r.lawMode << " makeUp " << r.makeUp << " pan " << r.pan
                                         << " amount " << r.amount);
        // With no smoothing, the processor is settled, so the gains are already at their targets.
        auto p = settled (lawOnly (r.lawMode, r.makeUp, r.pan, r.amount));
        EXPECT_NEAR (p->gainLeft, r.left, 1e-7);
        EXPECT_NEAR (p->gainRight, r.right, 1e-7);
        EXPECT_EQ (p->delayLeft, 0.0);
        EXPECT_EQ (p->delayRight, 0.0);
        EXPECT_FALSE (p->shadowOn);
        EXPECT_FALSE (p->dispersionOn);

        // what is heard: a constant input comes out at the gains
        Block b;
        // The gains are settled, so nothing ramps in this block. Every output sample is 0.5 times
        // the gain.
        std::fill (b.left, b.left + B, 0.5f);
        std::fill (b.right, b.right + B, 0.5f);
        p->process (b.left, b.right);
        for (int n = 0; n < B; ++n)
        {
            EXPECT_NEAR (b.left[n], 0.5 * r.left, 1e-6);
            EXPECT_NEAR (b.right[n], 0.5 * r.right, 1e-6);
        }
    }
}

TEST (PlacementProcessor, ThreeDecibelLawKeepsThePowerNearlyConstantAcrossTheField)
{
    // The pan steps in eighths across the whole field. The power, the sum of the squared gains,
    // must stay within 0.003 of 1 at every step.
    for (double o = -1.0; o <= 1.0; o += 0.125)
    {
        auto p = settled (lawOnly (2, false, o));
        const double power = p->gainLeft * p->gainLeft + p->gainRight * p->gainRight;
        EXPECT_NEAR (power, 1.0, 0.003) << o; // exponent 3 / 3.0103: within 0.01 dB of constant power
    }
}

TEST (PlacementProcessor, CentreWithLinearLawIsTransparent)
{
    // Delay, shadow and dispersion depths are all set, yet the output must be bit-identical to the
    // input. At the centre each of these stages must drop out completely, and law 0 gives unity
    // gain there.
    PlacementSettings s = lawOnly (0, false, 0.0);
    s.delayDepth = 0.72;
    s.shadowDepth = 0.73;
    s.dispersion = 0.82;
    s.delayScale = 4;
    auto p = settled (s);
    std::vector<float> inL (256), inR (256), outL, outR;
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
        inR[i] = static_cast<float> (std::cos (0.31 * static_cast<double> (i)));
    }
    run (*p, inL, inR, outL, outR);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        EXPECT_EQ (outL[i], inL[i]) << i;
        EXPECT_EQ (outR[i], inR[i]) << i;
    }
}

//==============================================================================
// Far-ear delay

TEST (PlacementProcessor, FarEarDelayFollowsTheSphericalHead)
{
    struct Row
    {
        double rate, pan, depth;
        int scale;
        double left, right;
    };
    // A positive pan delays the left channel, and a negative pan the right. The worked numbers fit
    // (θ + sin θ) × scale × 0.254355 ms, with θ = π/2 × depth × |pan|. At 48 kHz with depth 0.72
    // and pan 1, θ ≈ 1.131 gives (1.131 + 0.905) × 0.254355 × 48 ≈ 24.86, which rounds to 25.
    // Scale 4 gives 99.4, rounded to 99. At pan 0.5 the delay is 13.45, rounded to 13. Very large
    // products stop at 4096.
    const Row rows[] = {
        { 48000.0, 1.0, 0.72, 1, 25.0, 0.0 }, // 24.86 samples, rounded
        { 48000.0, -1.0, 0.72, 1, 0.0, 25.0 },
        { 48000.0, 1.0, 0.72, 4, 99.0, 0.0 }, // the wide placement mode
        { 48000.0, 0.5, 0.72, 1, 13.0, 0.0 },
        { 44100.0, 1.0, 0.72, 1, 23.0, 0.0 },
        { 22050.0, 1.0, 0.72, 1, 11.0, 0.0 },
        { 192000.0, -1.0, 0.72, 4, 0.0, 398.0 },
        { 48000.0, 1.0, 0.0, 1, 0.0, 0.0 },  // no depth, no delay
        { 48000.0, 0.0, 0.72, 4, 0.0, 0.0 }, // centre: none
        { 48000.0, 1.0, -0.5, 1, 0.0, 0.0 },
        { 48000.0, 1.0, 0.72, -1, 0.0, 0.0 },       // a negative scale never reads ahead of the writer
        { 48000.0, 1.0, 100.0, 1000, 4096.0, 0.0 }, // capped at half the ring
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " Hz pan " << r.pan << " depth " << r.depth << " scale "
                                         << r.scale);
        PlacementSettings s = lawOnly (0, false, r.pan, 0.0);
        s.delayDepth = r.depth;
        s.delayScale = r.scale;
        // The 20 ms smoothing does not matter here, since the processor starts at its target. The
        // delays are already whole samples.
        auto p = settled (s, r.rate, 20.0);
        EXPECT_EQ (p->delayLeft, r.left);
        EXPECT_EQ (p->delayRight, r.right);

        // the impulse arrives on each side exactly that many samples later
        std::vector<float> outL, outR;
        const auto x = impulse (4200);
        run (*p, x, x, outL, outR);
        // Finds the index of the first non-zero output sample. With amount 0 the gain is unity, so
        // the impulse must arrive exactly at the delay with the value 1.0.
        const auto firstNonZero = [] (const std::vector<float>& v) {
            return static_cast<double> (std::find_if (v.begin(), v.end(), [] (float f) { return f != 0.0f; })
                                        - v.begin());
        };
        EXPECT_EQ (firstNonZero (outL), r.left);
        EXPECT_EQ (firstNonZero (outR), r.right);
        EXPECT_EQ (outL[static_cast<size_t> (r.left)], 1.0f);
        EXPECT_EQ (outR[static_cast<size_t> (r.right)], 1.0f);
    }
}

TEST (PlacementProcessor, DelayStaysFractionalWhileThePanGlidesAndRoundsOnceSettled)
{
    // The pan glides from 0 to 1 under 20 ms smoothing. After one block the left delay is a
    // non-integer, and the right channel stays undelayed.
    auto p = settled (firstStage (0.0), 48000.0, 20.0);
    p->target = firstStage (1.0);
    Block b;
    p->process (b.left, b.right);
    ASSERT_GT (p->delayLeft, 0.0);
    EXPECT_NE (p->delayLeft, std::floor (p->delayLeft)) << "fractional during the glide";
    EXPECT_EQ (p->delayRight, 0.0);

    bool reached = false;
    // The loop is bounded at 2000 blocks, so a glide that never reaches its target fails instead
    // of hanging. The glide snaps to the target within 1e-6, so the pan reaches exactly 1.0, and
    // the delay then rounds to 25.
    for (int block = 0; block < 2000 && ! reached; ++block)
    {
        p->process (b.left, b.right);
        reached = p->current.pan == 1.0;
    }
    ASSERT_TRUE (reached);
    EXPECT_EQ (p->delayLeft, 25.0);
}

//==============================================================================
// Head shadow

TEST (PlacementProcessor, HeadShadowShelfKeepsLowsAndScalesHighsByTheEarCurves)
{
    struct Row
    {
        double pan, depth, farGain, nearGain;
    };
    // The shadow argument is depth × |pan|, limited to 1. Both 0.5 × 1 and 1 × 0.5 read knot 25,
    // 1.0 reads knot 50, 3.0 is limited to 1, and 0.02 reads knot 1.
    const Row rows[] = {
        { 1.0, 0.02, 0.962199, 1.036591 }, { 1.0, 0.5, 0.224039, 1.656213 }, { -0.5, 1.0, 0.224039, 1.656213 },
        { -1.0, 1.0, 0.044260, 2.189301 }, { 1.0, 3.0, 0.044260, 2.189301 }, // the argument is limited to 1
    };
    for (double rate : { 22050.0, 48000.0, 192000.0 })
        for (const auto& r : rows)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz pan " << r.pan << " depth " << r.depth);
            PlacementSettings s = lawOnly (0, false, r.pan, 0.0);
            s.shadowDepth = r.depth;
            auto p = settled (s, rate);
            ASSERT_TRUE (p->shadowOn);
            // A positive pan makes the left ear the far one.
            const double leftGain = r.pan > 0.0 ? r.farGain : r.nearGain;
            const double rightGain = r.pan > 0.0 ? r.nearGain : r.farGain;

            // steady state of DC and of the Nyquist tone
            const size_t n = 8192;
            std::vector<float> dc (n, 0.25f), nyquist (n), outL, outR;
            for (size_t i = 0; i < n; ++i)
                nyquist[i] = (i & 1) ? -0.25f : 0.25f;
            run (*p, dc, dc, outL, outR);
            EXPECT_NEAR (outL[n - 1], 0.25, 1e-6);
            EXPECT_NEAR (outR[n - 1], 0.25, 1e-6);
            run (*p, nyquist, nyquist, outL, outR);
            EXPECT_NEAR (std::fabs (outL[n - 1]), 0.25 * leftGain, 1e-6);
            EXPECT_NEAR (std::fabs (outR[n - 1]), 0.25 * rightGain, 1e-6);
        }
}

TEST (PlacementProcessor, ShadowPoleSetsA900HzCorner)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = settled (PlacementSettings {}, rate);
        // The pole of a bilinear one-pole with a 900 Hz corner is (1 - t) / (1 + t). At 48 kHz, t
        // ≈ 0.0590, so the pole is about 0.8886.
        const double t = std::tan (900.0 * pi / rate);
        EXPECT_NEAR (p->shadowPole, (1.0 - t) / (1.0 + t), 1e-12) << rate;
        EXPECT_GT (p->shadowPole, 0.0);
        EXPECT_LT (p->shadowPole, 1.0);
    }
    // rates too low for a 900 Hz corner keep the pole inside the unit circle
    auto low = settled (PlacementSettings {}, 1000.0);
    EXPECT_GT (low->shadowPole, -1.0);
    EXPECT_LT (low->shadowPole, 1.0);
}

//==============================================================================
// Dispersion

TEST (PlacementProcessor, DispersionStagesFollowTheCurvesOfTheRateClass)
{
    // at argument 1.00 the coefficients are -tanh of the tabulated values, raised per class
    const double setA[3] = { 0.21333, 1.19770, 2.15568 };
    const double setB[4] = { -0.47705, 0.71690, 1.67511, 2.65956 };
    for (int c = 0; c < placementCurves::rateClassCount; ++c)
    {
        const double rate = placementCurves::classRates[c];
        const double raise = std::log (rate / 44100.0) / 2.0;
        SCOPED_TRACE (rate);
        // Pan 1 with dispersion 1 gives an argument of exactly 1.00.
        auto p = settled (secondStage (1.0, 1.0), rate);
        ASSERT_EQ (p->rateClass, c);
        ASSERT_TRUE (p->dispersionOn);
        const auto& left = p->dispersion[0]; // leans right: set A on the left
        const auto& right = p->dispersion[1];
        ASSERT_EQ (left.stageCount, 4);
        ASSERT_EQ (right.stageCount, 4);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR (left.stages[j].coefficient, -std::tanh (setA[j] + raise), 6e-5) << j;
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR (right.stages[j].coefficient, -std::tanh (setB[j] + raise), 6e-5) << j;

        // leaning left swaps the sets
        auto mirrored = settled (secondStage (-1.0, 1.0), rate);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ (mirrored->dispersion[0].stages[j].coefficient, right.stages[j].coefficient);
            EXPECT_EQ (mirrored->dispersion[1].stages[j].coefficient, left.stages[j].coefficient);
        }
    }
}

TEST (PlacementProcessor, ArgumentPastACurvesLastKnotDropsTheStageAndInvertsTheChannel)
{
    struct Row
    {
        double rate, pan, dispersion;
        int scale;
        int leftStages;
        double leftSign;
        int rightStages;
        double rightSign;
    };
    // The argument is pan × dispersion × scale, limited to 2.0, and its sign picks the channel
    // that gets set A. Pan -0.5 × dispersion 2 × scale -2 gives +2, which leans right. Once the
    // argument passes curve 3's last knot, the set-A channel drops that stage and its sign becomes
    // -1. That knot is at 1.98 in the lower classes and 1.96 in the top two. An argument exactly
    // on the knot keeps the stage. A dispersion of 0 turns both chains off.
    const Row rows[] = {
        { 44100.0, 1.0, 1.99, 1, 3, -1.0, 4, 1.0 },  // set A on the left loses curve 3 (last knot 1.98)
        { 44100.0, -1.0, 1.99, 1, 4, 1.0, 3, -1.0 }, // leaning left: set A on the right
        { 44100.0, 1.0, 1.98, 1, 4, 1.0, 4, 1.0 },   // exactly on the last knot: kept
        { 96000.0, 1.0, 1.97, 1, 4, 1.0, 4, 1.0 },   // the 96 kHz class ends at 1.98
        { 176400.0, 1.0, 1.97, 1, 3, -1.0, 4, 1.0 }, // the two highest end at 1.96
        { 192000.0, 1.0, 1.97, 1, 3, -1.0, 4, 1.0 }, { 48000.0, 1.0, 0.6, 4, 3, -1.0, 4, 1.0 }, // 2.4 is limited to 2.0
        { 48000.0, -0.5, 2.0, -2, 3, -1.0, 4, 1.0 }, // negative scale and pan: c = +2
        { 48000.0, 1.0, 0.0, 1, 0, 1.0, 0, 1.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " Hz pan " << r.pan << " dispersion " << r.dispersion << " x"
                                         << r.scale);
        PlacementSettings s = secondStage (r.pan, r.dispersion);
        s.dispersionScale = r.scale;
        auto p = settled (s, r.rate);
        EXPECT_EQ (p->dispersionOn, r.dispersion != 0.0);
        if (! p->dispersionOn)
            continue;
        EXPECT_EQ (p->dispersion[0].stageCount, r.leftStages);
        EXPECT_EQ (p->dispersion[0].sign, r.leftSign);
        EXPECT_EQ (p->dispersion[1].stageCount, r.rightStages);
        EXPECT_EQ (p->dispersion[1].sign, r.rightSign);
    }
}

/** The dispersion chains of every rate class are all-pass: the magnitude of the impulse response's
    spectrum is 1 at every frequency, for arguments across the whole range and on both channels. */
class PlacementAllPass : public testing::TestWithParam<int>
{
};

TEST_P (PlacementAllPass, MagnitudeResponseIsOneEverywhere)
{
    // The parameter is a rate-class index, and each case runs at that class's own rate.
    const int rateClass = GetParam();
    const double rate = placementCurves::classRates[rateClass];
    // The arguments span the whole range, including 1.97 and 2.0, which drop a stage in some
    // classes.
    for (double argument : { 0.01, 0.3, 0.82, 1.0, 1.5, 1.9, 1.97, 2.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz argument " << argument);
        auto p = settled (secondStage (1.0, argument), rate);
        ASSERT_TRUE (p->dispersionOn);

        // long enough for the slowest stage to have died away below 1e-10
        double largest = 0.0;
        // Starting at 1024, the response length doubles until the largest coefficient to that
        // power falls to 1e-10, up to 2^22. A coefficient of 0.99 needs about 2291 samples, so
        // 4096 are used.
        for (const auto& chain : p->dispersion)
            for (int j = 0; j < chain.stageCount; ++j)
                largest = std::max (largest, std::fabs (chain.stages[j].coefficient));
        // Every coefficient must be below 1 in magnitude, or a stage would not decay.
        ASSERT_LT (largest, 1.0);
        size_t length = 1024;
        while (length < (size_t { 1 } << 22) && std::pow (largest, static_cast<double> (length)) > 1e-10)
            length *= 2;

        std::vector<float> outL, outR;
        const auto x = impulse (length);
        run (*p, x, x, outL, outR);
        // A first sample other than 1 shows the impulse was changed, so the flat magnitude does
        // not come from a bypass.
        EXPECT_NE (outL[0], 1.0f) << "the chain does something";

        // The frequencies run from DC to Nyquist, which for the class rates lies at 22050 Hz or
        // above.
        std::vector<double> frequencies { 0.0,    20.0,   100.0,   440.0,       1000.0,
                                          3000.0, 8000.0, 15000.0, 0.45 * rate, 0.5 * rate };
        for (double f : frequencies)
        {
            const double w = 2.0 * pi * f / rate;
            EXPECT_NEAR (magnitudeAt (outL, w), 1.0, 1e-6) << f << " Hz left";
            EXPECT_NEAR (magnitudeAt (outR, w), 1.0, 1e-6) << f << " Hz right";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryRateClass, PlacementAllPass, testing::Range (0, placementCurves::rateClassCount));

//==============================================================================
// Glides

TEST (PlacementProcessor, SettingsGlideOncePerBlockWithTheSmoothingTime)
{
    const double rate = 48000.0;
    auto p = settled (firstStage (0.0), rate, 20.0);
    // settingsSmooth is the per-sample pole exp (-1 / (0.020·rate)). Settings glide once per
    // block, so the per-block factor is that pole to the power 16: exp (-16 / 960) ≈ 0.9835 at 48
    // kHz.
    EXPECT_DOUBLE_EQ (p->settingsSmooth, std::exp (-1.0 / (0.020 * rate)));
    p->target = firstStage (1.0);
    p->target.dispersion = 0.5;
    const double a = std::exp (-16.0 / (0.020 * rate)); // per block

    Block b;
    for (int block = 1; block <= 120; ++block)
    {
        p->process (b.left, b.right);
        const double remaining = std::pow (a, block);
        // After block k, a fraction a^k of the distance remains. After 120 blocks that is e^-2 ≈
        // 0.135, so the pan is about 0.865.
        EXPECT_NEAR (p->current.pan, 1.0 - remaining, 1e-12) << block;
        EXPECT_NEAR (p->current.dispersion, 0.5 * (1.0 - remaining), 1e-12) << block;
        // Fields whose target did not change must stay at exactly their old values through the
        // glide.
        EXPECT_DOUBLE_EQ (p->current.delayDepth, 0.72) << "unchanged fields stay put";
        EXPECT_EQ (p->current.delayScale, 1);
    }
    // the non-gliding fields follow at once
    p->target.lawMode = 0;
    p->process (b.left, b.right);
    EXPECT_EQ (p->current.lawMode, 0);
}

TEST (PlacementProcessor, UnchangingSettingsReachAndKeepTheirTargetsExactly)
{
    auto p = settled (firstStage (-0.3), 48000.0, 20.0);
    p->target = firstStage (0.8);
    p->target.dispersion = 0.82;
    Block b;
    int blocks = 0;
    // The loop runs until the pan equals 0.8 exactly, which is possible because the glide snaps to
    // the target within 1e-6. The dispersion must then be exact as well.
    while (p->current.pan != 0.8 && blocks < 10000)
    {
        p->process (b.left, b.right);
        ++blocks;
    }
    ASSERT_LT (blocks, 10000);
    EXPECT_EQ (p->current.dispersion, 0.82);

    // A processor settled directly on the target is the reference. After the glide, the gains and
    // delays must match it bit for bit, block after block, so the glide leaves no residue.
    auto reference = settled (p->target, 48000.0, 20.0);
    for (int i = 0; i < 50; ++i)
    {
        p->process (b.left, b.right);
        EXPECT_EQ (p->current.pan, 0.8);
        EXPECT_EQ (p->gainLeft, reference->gainLeft);
        EXPECT_EQ (p->gainRight, reference->gainRight);
        EXPECT_EQ (p->delayLeft, reference->delayLeft);
        EXPECT_EQ (p->delayRight, reference->delayRight);
    }
}

TEST (PlacementProcessor, GainsAndDelaysStepLinearlyAcrossTheBlock)
{
    // without smoothing the settings jump, but the gains still ramp over the 16 samples
    auto p = settled (lawOnly (0, false, 0.0), 48000.0, 0.0);
    // Without smoothing the pan jumps from 0 to 0.5, but the gain still ramps. Sample n uses 1 +
    // (0.25 - 1)·(n + 1)/16, so the left gain goes from 1 to 0.25 while the right stays at 1.
    p->target = lawOnly (0, false, 0.5);
    Block b;
    std::fill (b.left, b.left + B, 1.0f);
    std::fill (b.right, b.right + B, 1.0f);
    p->process (b.left, b.right);
    for (int n = 0; n < B; ++n)
    {
        EXPECT_NEAR (b.left[n], 1.0 + (0.25 - 1.0) * (n + 1) / 16.0, 1e-7) << n;
        EXPECT_EQ (b.right[n], 1.0f);
    }
    EXPECT_EQ (b.left[B - 1], 0.25f) << "the 16th sample uses the new value";

    // a delay step: a ramp input read at a delay moving from 0 to 63 samples in equal steps
    PlacementSettings s = lawOnly (0, false, 1.0, 0.0);
    auto q = settled (s, 48000.0, 0.0);
    Block ramp;
    int index = 0;
    const auto fillRamp = [&ramp, &index] {
        for (int n = 0; n < B; ++n, ++index)
            ramp.left[n] = ramp.right[n] = static_cast<float> (index);
    };
    for (int block = 0; block < 8; ++block)
    {
        fillRamp();
        q->process (ramp.left, ramp.right);
    }
    EXPECT_EQ (ramp.left[B - 1], static_cast<float> (index - 1));

    s.delayDepth = 1.0;
    s.delayScale = 2; // (pi/2 + 1) x 2 x 0.254355 x 48 = 62.78 -> 63 samples
    q->target = s;
    const int blockStart = index;
    fillRamp();
    q->process (ramp.left, ramp.right);
    for (int n = 0; n < B; ++n)
    {
        // The delay ramps as 63·(n + 1)/16. A linear read of a ramp is exact, so each output is
        // the input index minus the delay, within float precision.
        const double delay = 63.0 * (n + 1) / 16.0;
        EXPECT_NEAR (ramp.left[n], blockStart + n - delay, 1e-4) << n;
        EXPECT_EQ (ramp.right[n], static_cast<float> (blockStart + n));
    }
    EXPECT_EQ (q->delayLeft, 63.0);
    fillRamp();
    q->process (ramp.left, ramp.right);
    // In the next block the delay holds at 63, so sample 0 reads the input from 63 samples before
    // index blockStart + 16.
    EXPECT_EQ (ramp.left[0], static_cast<float> (blockStart + B - 63));
}

namespace
{
/** process() written plainly, one sample at a time through every step, on p's own state: the form the block
    path (whole-block ring writes and reads, filters on both channels at once) must reproduce bit for bit. */
void plainProcess (PlacementProcessor& p, float* left, float* right)
{
    // Both target and current are sanitised before the glide. A NaN or infinite field therefore
    // falls back to its default instead of entering the arithmetic.
    p.target = sanitisedPlacementSettings (p.target);
    if (p.settingsSmooth > 0.0)
    {
        const PlacementSettings from = sanitisedPlacementSettings (p.current);
        // Each glide moves a fraction blockSmooth of the remaining distance and snaps to the
        // target once within 1e-6. Only pan, delayDepth, shadowDepth and dispersion glide; every
        // other field is copied from the target at once.
        const auto glide = [&p] (double cur, double to) {
            const double next = to + p.blockSmooth * (cur - to);
            return std::fabs (next - to) <= 1.0e-6 ? to : next;
        };
        p.current = p.target;
        p.current.pan = glide (from.pan, p.target.pan);
        p.current.delayDepth = glide (from.delayDepth, p.target.delayDepth);
        p.current.shadowDepth = glide (from.shadowDepth, p.target.shadowDepth);
        p.current.dispersion = glide (from.dispersion, p.target.dispersion);
    }
    else
    {
        p.current = p.target;
    }
    const double oldGain[2] = { p.gainLeft, p.gainRight };
    const double oldDelay[2] = { p.delayLeft, p.delayRight };
    // The gliding test looks at the pan alone. apply runs unless there are applied settings, they
    // equal the current settings and the gliding flag is unchanged. Otherwise the gains, delays
    // and filter coefficients of the last apply are reused.
    const bool gliding = p.settingsSmooth > 0.0 && std::fabs (p.current.pan - p.target.pan) > 1.0e-6;
    if (! (p.appliedValid && p.current == p.appliedSettings && gliding == p.appliedGliding))
        p.apply (p.current);
    const double newGain[2] = { p.gainLeft, p.gainRight };
    const double newDelay[2] = { p.delayLeft, p.delayRight };
    float* const rings[2] = { p.ringLeft.samples.data(), p.ringRight.samples.data() };
    float* const io[2] = { left, right };

    for (int n = 0; n < B; ++n)
    {
        const int32_t w = p.writeIndex;
        double y[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const bool last = n == B - 1;
            // The last sample of the block takes the new value itself rather than the computed
            // ramp. This way rounding never leaves the block short of the target.
            const double g = last ? newGain[ch] : oldGain[ch] + (newGain[ch] - oldGain[ch]) / B * (n + 1);
            const double d = last ? newDelay[ch] : oldDelay[ch] + (newDelay[ch] - oldDelay[ch]) / B * (n + 1);
            double x = io[ch][n];
            // A NaN and a value beyond 1e30 both fail the test. A finite overflow is clamped to
            // ±1e30, and NaN or infinity becomes 0.
            if (! (std::fabs (x) <= 1.0e30))
                x = std::isfinite (x) ? std::copysign (1.0e30, x) : 0.0;
            // The gain is applied before the ring write, so the ring holds gained float samples.
            // The read follows the write, so a delay of 0 returns the current sample.
            const float in = static_cast<float> (x * g);
            rings[ch][w] = in;
            y[ch] = in;
            // When both the old and new delays are zero the ring is not read, and the output is
            // the written float unchanged.
            if (! (oldDelay[ch] == 0.0 && newDelay[ch] == 0.0))
            {
                // The delay splits into a whole part i and a fraction f. Ages i and i + 1 are
                // read, wrapped with the mask, and a fraction below 1e-9 counts as a whole-sample
                // delay.
                const int32_t i = static_cast<int32_t> (d);
                const double f = d - i;
                y[ch] = rings[ch][(w - i) & p.mask];
                if (f >= 1.0e-9)
                    y[ch] += (static_cast<double> (rings[ch][(w - i - 1) & p.mask]) - y[ch]) * f;
            }
        }
        // The write index advances once per sample, after both channels, so the two rings share
        // one position.
        p.writeIndex = (w + 1) & p.mask;
        const auto flushed = [] (double v) { return std::fabs (v) < 1.0e-20 ? 0.0 : v; };
        for (int ch = 0; ch < 2; ++ch)
        {
            if (p.shadowOn)
            {
                auto& f = p.shadow[ch];
                // One-pole shelf: out = b0·y + b1·x1 - a1·y1. The stored states are flushed below
                // 1e-20, but the output itself is not.
                const double out = f.b0 * y[ch] + f.b1 * f.x1 - f.a1 * f.y1;
                f.x1 = flushed (y[ch]);
                f.y1 = flushed (out);
                y[ch] = out;
            }
            if (p.dispersionOn)
            {
                auto& chain = p.dispersion[ch];
                for (int j = 0; j < chain.stageCount; ++j)
                {
                    auto& stage = chain.stages[j];
                    // First-order all-pass in transposed form: out = c·y + s, then s = y - c·out,
                    // with the state flushed below 1e-20.
                    const double out = stage.coefficient * y[ch] + stage.state;
                    stage.state = flushed (y[ch] - stage.coefficient * out);
                    y[ch] = out;
                }
                // The chain's sign is applied once at the end. It is -1 on a channel that dropped
                // a stage.
                y[ch] *= chain.sign;
            }
            io[ch][n] = static_cast<float> (y[ch]);
        }
    }
}

bool sameBits (const void* a, const void* b, size_t bytes)
{
    return std::memcmp (a, b, bytes) == 0;
}
} // namespace

TEST (PlacementProcessor, BlockPathMatchesThePlainPerSampleForm)
{
    struct Case
    {
        const char* name;
        PlacementSettings settings;
        double rate, smoothMs;
        int32_t writeOffset; // a write position that is not a whole number of blocks from the ring's start
    };
    // Placement mode 1 gives the wide delay.
    PlacementSettings wide = firstStage (0.4, 1);
    PlacementSettings unequal = secondStage (0.9, 2.4); // past set A's last knot beyond |pan| 0.825
    PlacementSettings everything = firstStage (-0.2);
    everything.dispersion = 0.82;
    everything.amount = 0.8;
    everything.lawMode = 0;
    // The cases cover each processor alone, rates from different curve classes, chains of unequal
    // length, and offsets 8189 and 7. Those offsets leave the write position off a block boundary,
    // which the block path's whole-block ring writes must handle.
    const Case cases[] = {
        { "first stage", firstStage (0.3), 48000.0, 20.0, 0 },
        { "first stage, wide delay", wide, 44100.0, 20.0, 0 },
        { "second stage", secondStage (-0.5), 48000.0, 20.0, 0 },
        { "second stage, 96 kHz curves", secondStage (0.5), 96000.0, 20.0, 0 },
        { "chains of different lengths", unequal, 44100.0, 20.0, 0 },
        { "all at once, unaligned", everything, 48000.0, 5.0, 8189 },
        { "no smoothing, unaligned", firstStage (0.6), 192000.0, 0.0, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fast = settled (c.settings, c.rate, c.smoothMs);
        auto plain = settled (c.settings, c.rate, c.smoothMs);
        // The write index is set on both processors after prepare and before any process.
        fast->writeIndex = plain->writeIndex = c.writeOffset;
        uint32_t seed = 99;
        int unequalChains = 0;
        for (int block = 0; block < 1500; ++block)
        {
            // a sweep across the field with jumps, so delays cross whole samples and chains change length
            const double pan =
                std::sin (block * 0.011) * (block % 300 < 150 ? 1.0 : 0.35) + (block % 97 == 0 ? 0.5 : 0.0);
            fast->target.pan = plain->target.pan = std::clamp (pan, -1.0, 1.0);
            Block f, q;
            for (int n = 0; n < B; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                float v = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
                // Every 50th block the input falls below the flush level. Single NaN and -3e38
                // samples test the input clamp, since -3e38 is finite but beyond 1e30.
                if (block % 50 == 7)
                    v *= 1.0e-22f; // below the flush level
                if (block % 211 == 5 && n == 3)
                    v = std::numeric_limits<float>::quiet_NaN();
                if (block % 223 == 9 && n == 11)
                    v = -3.0e38f;
                f.left[n] = q.left[n] = v;
                // The right channel either equals the left or is -0.5 times it, so the two
                // channels sometimes carry different signals.
                f.right[n] = q.right[n] = block % 3 == 0 ? v : -0.5f * v;
            }
            fast->process (f.left, f.right);
            plainProcess (*plain, q.left, q.right);
            // Counts the blocks whose two chains have different lengths. The case with dispersion
            // 2.4 must have more than 20 of them.
            unequalChains += fast->dispersionOn && fast->dispersion[0].stageCount != fast->dispersion[1].stageCount;
            ASSERT_TRUE (sameBits (f.left, q.left, sizeof f.left)) << block;
            ASSERT_TRUE (sameBits (f.right, q.right, sizeof f.right)) << block;
        }
        if (c.settings.dispersion > 2.0)
        {
            EXPECT_GT (unequalChains, 20);
        }
        // After the run, the hidden state must match as well: the shadow filters, all maxStages
        // stage states including unused ones, the rings and the write index.
        EXPECT_TRUE (sameBits (fast->shadow, plain->shadow, sizeof fast->shadow));
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < PlacementProcessor::maxStages; ++j)
            {
                const double* states[2] = { &fast->dispersion[ch].stages[j].state,
                                            &plain->dispersion[ch].stages[j].state };
                EXPECT_TRUE (sameBits (states[0], states[1], sizeof (double)));
            }
        EXPECT_EQ (fast->ringLeft.samples, plain->ringLeft.samples);
        EXPECT_EQ (fast->ringRight.samples, plain->ringRight.samples);
        EXPECT_EQ (fast->writeIndex, plain->writeIndex);
    }
}

//==============================================================================
// Robustness

TEST (PlacementProcessor, NonFiniteInputIsSilenceAndNeverReachesTheFilters)
{
    for (double pan : { 0.7, -1.0 })
    {
        SCOPED_TRACE (pan);
        auto dirty = settled (firstStage (pan), 48000.0, 20.0);
        auto clean = settled (firstStage (pan), 48000.0, 20.0);
        auto dirty2 = settled (secondStage (pan, 2.0), 48000.0, 20.0);
        auto clean2 = settled (secondStage (pan, 2.0), 48000.0, 20.0);
        // The dirty copies get NaN or ±infinity where the clean copies get 0. Equal outputs show
        // that a non-finite input sample acts exactly as a zero.
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        for (int block = 0; block < 400; ++block)
        {
            Block d, c;
            for (int n = 0; n < B; ++n)
            {
                const float v = static_cast<float> (std::sin (0.01 * (block * B + n)));
                d.left[n] = c.left[n] = v;
                d.right[n] = c.right[n] = -v;
                if (block % 7 == 3 && n % 5 == 1)
                {
                    d.left[n] = bad[(block + n) % 3];
                    d.right[n] = bad[(block + n + 1) % 3];
                    c.left[n] = c.right[n] = 0.0f;
                }
            }
            // The second-stage pair is fed the same raw input, not the first stage's output.
            Block d2 = d, c2 = c;
            dirty->process (d.left, d.right);
            clean->process (c.left, c.right);
            dirty2->process (d2.left, d2.right);
            clean2->process (c2.left, c2.right);
            for (int n = 0; n < B; ++n)
            {
                ASSERT_TRUE (std::isfinite (d.left[n]) && std::isfinite (d.right[n])) << block;
                ASSERT_EQ (d.left[n], c.left[n]) << block << ":" << n;
                ASSERT_EQ (d.right[n], c.right[n]) << block << ":" << n;
                ASSERT_EQ (d2.left[n], c2.left[n]) << block << ":" << n;
                ASSERT_EQ (d2.right[n], c2.right[n]) << block << ":" << n;
            }
        }
        EXPECT_TRUE (allFinite (*dirty));
        EXPECT_TRUE (allFinite (*dirty2));
    }
}

TEST (PlacementProcessor, HugeInputAndNonFiniteSettingsStayFinite)
{
    // p and q are chained: the largest floats pass through p and then q. The input clamp limits
    // them to ±1e30 before the gain, so every output and state must stay finite.
    auto p = settled (firstStage (1.0), 48000.0, 20.0);
    auto q = settled (secondStage (-1.0, 2.0), 48000.0, 20.0);
    Block b;
    std::fill (b.left, b.left + B, std::numeric_limits<float>::max());
    std::fill (b.right, b.right + B, -std::numeric_limits<float>::max());
    for (int i = 0; i < 20; ++i)
    {
        p->process (b.left, b.right);
        q->process (b.left, b.right);
        for (int n = 0; n < B; ++n)
            ASSERT_TRUE (std::isfinite (b.left[n]) && std::isfinite (b.right[n]));
    }
    EXPECT_TRUE (allFinite (*p));
    EXPECT_TRUE (allFinite (*q));

    // a NaN pan (or depth) written into the target is read as the default
    auto r = settled (lawOnly (0, false, 0.0), 48000.0, 20.0);
    r->target.pan = std::nan ("");
    r->target.amount = HUGE_VAL;
    r->target.delayDepth = std::nan ("");
    r->target.shadowDepth = -HUGE_VAL;
    r->target.dispersion = std::nan ("");
    Block ones;
    std::fill (ones.left, ones.left + B, 1.0f);
    std::fill (ones.right, ones.right + B, 1.0f);
    r->process (ones.left, ones.right);
    for (int n = 0; n < B; ++n)
    {
        EXPECT_EQ (ones.left[n], 1.0f);
        EXPECT_EQ (ones.right[n], 1.0f);
    }
    EXPECT_TRUE (std::isfinite (r->current.pan));
}

TEST (PlacementProcessor, EveryRateFrom22050To192000PlacesAMovingVoiceSafely)
{
    // The rates include 1000 Hz and 1536000 Hz, outside the range. Each rate runs both processors
    // with placement modes 0, 1 and 2, changing every 500 blocks, and with the dispersion off in
    // mode 2.
    for (double rate :
         { 22050.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0, 96000.0, 176400.0, 192000.0, 1000.0, 1536000.0 })
    {
        SCOPED_TRACE (rate);
        auto first = settled (firstStage (0.0, 1), rate, 20.0);
        auto second = settled (secondStage (0.0), rate, 20.0);
        uint32_t seed = 1;
        double peak = 0.0;
        for (int block = 0; block < 3000; ++block)
        {
            // the voice sweeps across the field and back, switching placement modes on the way
            const double pan = std::sin (block * 0.01);
            first->target = firstStage (pan, (block / 500) % 3);
            second->target = secondStage (pan, (block / 500) % 3 == 2 ? 0.0 : 0.82);
            Block b;
            for (int n = 0; n < B; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                b.left[n] = b.right[n] = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
            }
            first->process (b.left, b.right);
            second->process (b.left, b.right);
            for (int n = 0; n < B; ++n)
            {
                ASSERT_TRUE (std::isfinite (b.left[n]) && std::isfinite (b.right[n])) << block;
                peak = std::max ({ peak, std::fabs (static_cast<double> (b.left[n])),
                                   std::fabs (static_cast<double> (b.right[n])) });
            }
        }
        // The upper bound comes from the gains. The lower bound shows the signal still gets
        // through.
        EXPECT_LT (peak, 8.0) << "gains of at most 1.4 x 2.2 and unit-gain all-passes";
        EXPECT_GT (peak, 0.1);
    }
}

TEST (PlacementProcessor, PrepareAgainAndClearReturnToSilence)
{
    auto p = settled (firstStage (1.0), 44100.0, 20.0);
    Block b;
    std::fill (b.left, b.left + B, 1.0f);
    std::fill (b.right, b.right + B, 1.0f);
    p->process (b.left, b.right);

    // Preparing again at 96 kHz picks class 3 and resets the ring size and mask. It also discards
    // the earlier signal, so silent input gives exact zeros.
    p->prepare (96000.0, 20.0);
    EXPECT_EQ (p->rateClass, 3);
    EXPECT_EQ (p->ringLeft.size(), PlacementProcessor::ringSize);
    EXPECT_EQ (p->mask, PlacementProcessor::ringSize - 1);
    EXPECT_TRUE (p->initialized);
    Block silent;
    p->process (silent.left, silent.right);
    for (int n = 0; n < B; ++n)
    {
        EXPECT_EQ (silent.left[n], 0.0f);
        EXPECT_EQ (silent.right[n], 0.0f);
    }

    // an unprepared processor leaves the samples alone
    auto fresh = std::make_unique<PlacementProcessor>();
    Block untouched;
    std::fill (untouched.left, untouched.left + B, 0.5f);
    fresh->process (untouched.left, untouched.right);
    EXPECT_EQ (untouched.left[3], 0.5f);
    fresh->process (nullptr, untouched.right);
}
