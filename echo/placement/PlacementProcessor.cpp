#include "echo/placement/PlacementProcessor.h"

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"
#include "echo/placement/PlacementCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kesh::echo
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double glideSnap = 1.0e-6;
constexpr double headRadiusOverSpeedMs = 0.254355;       // spherical head: radius / speed of sound, in ms
constexpr double shadowCornerAngle = 2827.4333882308138; // 900 pi: tan (900 pi / fs) for a 900 Hz corner
constexpr double sampleLimit = 1.0e30; // far above any audio, far below the float range after all gains

/** An input sample fit for the rings: NaN and infinities become silence, absurd magnitudes are limited
        so that nothing overflows the float ring or the filter states. */
inline double safeSample (float in) noexcept
{
    const double x = in;
    if (std::fabs (x) <= sampleLimit)
        return x;
    return std::isfinite (x) ? std::copysign (sampleLimit, x) : 0.0;
}

/** The ring sample `delay` samples behind the one just written at w, with linear interpolation
        towards the older neighbour for the fractional part. */
inline double readDelayed (const float* ring, int32_t mask, int32_t w, double delay) noexcept
{
    // delay lies in [0, maxDelaySamples] (apply() clamps it, the block interpolates between two such
    // values), so truncation is the floor and needs no library call.
    const int32_t i = static_cast<int32_t> (delay);
    const double f = delay - static_cast<double> (i);
    double y = ring[(w - i) & mask];
    if (f >= 1.0e-9)
        y += (static_cast<double> (ring[(w - i - 1) & mask]) - y) * f;
    return y;
}

constexpr int B = PlacementProcessor::blockSize;

/** A value moving linearly across the block from `from` (before its first sample) to `to` (at its last):
        from + step (n + 1), the last sample exactly `to`. */
inline void rampAcrossBlock (double from, double to, double* out) noexcept
{
    const double step = (to - from) / B;
    for (int n = 0; n < B - 1; ++n)
        out[n] = from + step * static_cast<double> (n + 1);
    out[B - 1] = to;
}

// Four floats or doubles at a time (four samples of a channel, or two samples of both): the compiler splits
// the doubles into two-lane SSE operations, each lane rounding as the scalar code does.
using FloatQuad = float __attribute__ ((vector_size (16)));
using IntQuad = int32_t __attribute__ ((vector_size (16)));
using DoubleQuad = double __attribute__ ((vector_size (32)));

/** The largest float not above sampleLimit: a float input passes safeSample unchanged exactly when its
        magnitude is at most this (the next float up, 2^76 higher, lies beyond the limit). */
constexpr float sampleLimitAsFloat = 0x1.93e592p+99f;
static_assert (static_cast<double> (sampleLimitAsFloat) <= sampleLimit
               && static_cast<double> (sampleLimitAsFloat) + 0x1p76 > sampleLimit);

/** The written samples of a block with an input that safeSample has to repair. */
void writeRepairedBlock (const float* in, const double* gain, float* written) noexcept
{
    for (int n = 0; n < B; ++n)
        written[n] = static_cast<float> (safeSample (in[n]) * gain[n]);
}

/** One channel's block into its ring from w0 on: the input made safe and scaled by the gain, which moves
        linearly from `from` to `to` across the block. y gets the written samples. */
void writeBlock (const float* in, double from, double to, float* ring, int32_t mask, int32_t w0, double* y) noexcept
{
    IntQuad inRange = { -1, -1, -1, -1 };
    for (int n = 0; n < B; n += 4)
    {
        IntQuad bits;
        std::memcpy (&bits, in + n, sizeof bits);
        bits &= INT32_MAX;
        FloatQuad magnitude;
        std::memcpy (&magnitude, &bits, sizeof magnitude);
        inRange &= magnitude <= sampleLimitAsFloat; // false for NaN
    }
    int64_t inRangeHalves[2];
    std::memcpy (inRangeHalves, &inRange, sizeof inRangeHalves);
    const bool allInRange = (inRangeHalves[0] & inRangeHalves[1]) == -1;

    float written[B];
    if (allInRange && from == 1.0 && to == 1.0)
    {
        std::memcpy (written, in, sizeof written); // x * 1 is x
    }
    else
    {
        double gain[B];
        rampAcrossBlock (from, to, gain);
        if (__builtin_expect (allInRange, 1))
            for (int n = 0; n < B; n += 4)
            {
                FloatQuad x;
                std::memcpy (&x, in + n, sizeof x);
                DoubleQuad g;
                std::memcpy (&g, gain + n, sizeof g);
                const FloatQuad w = __builtin_convertvector(__builtin_convertvector(x, DoubleQuad) * g, FloatQuad);
                std::memcpy (written + n, &w, sizeof w);
            }
        else
            writeRepairedBlock (in, gain, written);
    }

    if ((w0 & (B - 1)) == 0) // blocks lie end to end from the ring's start: none wraps
        std::memcpy (ring + w0, written, sizeof written);
    else
        for (int n = 0; n < B; ++n)
            ring[(w0 + n) & mask] = written[n];
    for (int n = 0; n < B; n += 4)
    {
        FloatQuad w;
        std::memcpy (&w, written + n, sizeof w);
        const DoubleQuad v = __builtin_convertvector(w, DoubleQuad);
        std::memcpy (y + n, &v, sizeof v);
    }
}

/** The block read back from the ring at a delay moving linearly from `from` to `to` across the block.
        The whole block is written first: no read reaches a sample written later in the block, as the delay
        is never negative. */
void readBlock (const float* ring, int32_t mask, int32_t w0, double from, double to, double* y) noexcept
{
    double delay[B];
    rampAcrossBlock (from, to, delay);

    // While the whole samples of the delay stay the same across the block (in all but the blocks where the
    // delay crosses a whole sample), the block reads two runs of neighbouring ring samples, four at a time.
    // The ramp's first 15 values are monotonic (each is from + step k, rounded once per operation), so
    // they share their whole part when the first and the 15th do; the last is `to` itself.
    const int32_t whole = static_cast<int32_t> (delay[0]);
    const int32_t newer = (w0 - whole) & mask; // where sample 0 reads its newer neighbour
    if (static_cast<int32_t> (delay[B - 2]) == whole && static_cast<int32_t> (delay[B - 1]) == whole && newer >= 1
        && newer + B <= mask + 1)
    {
        const DoublePair base = splatPair (static_cast<double> (whole));
        const DoublePair interpolated = splatPair (1.0e-9);
        for (int n = 0; n < B; n += 4)
        {
            FloatQuad newerSamples, olderSamples;
            std::memcpy (&newerSamples, ring + newer + n, sizeof newerSamples);
            std::memcpy (&olderSamples, ring + newer - 1 + n, sizeof olderSamples);
            const DoubleQuad newerQuad = __builtin_convertvector(newerSamples, DoubleQuad);
            const DoubleQuad olderQuad = __builtin_convertvector(olderSamples, DoubleQuad);
            DoublePair a[2], b[2];
            std::memcpy (a, &newerQuad, sizeof a);
            std::memcpy (b, &olderQuad, sizeof b);
            for (int h = 0; h < 2; ++h)
            {
                const DoublePair f = loadPair (delay + n + 2 * h) - base;
                storePair (y + n + 2 * h, selectPair (f >= interpolated, a[h] + (b[h] - a[h]) * f, a[h]));
            }
        }
        return;
    }
    for (int n = 0; n < B; ++n)
        y[n] = readDelayed (ring, mask, (w0 + n) & mask, delay[n]);
}

/** Two samples of both channels (left and right in each pair) to float, into the two outputs. */
inline void storeTwoSamples (const DoublePair* v, float* left, float* right) noexcept
{
    DoubleQuad both;
    std::memcpy (&both, v, sizeof both);
    const FloatQuad lr = __builtin_convertvector(both, FloatQuad); // left, right, left, right
    const FloatQuad ll = { lr[0], lr[2], lr[1], lr[3] };           // left, left, right, right
    std::memcpy (left, &ll, 2 * sizeof (float));
    std::memcpy (right, reinterpret_cast<const char*> (&ll) + 2 * sizeof (float), 2 * sizeof (float));
}

/** Shadow shelf (when withShadow) and `stages` all-pass stages on both channels at once, then the
        chains' signs (when stages > 0), into the outputs. Both chains have `stages` stages. */
template <bool withShadow, int stages>
void filterBlock (PlacementProcessor& p, const double* yLeft, const double* yRight, float* left, float* right) noexcept
{
    using ShadowFilter = PlacementProcessor::ShadowFilter;
    const ShadowFilter& fl = p.shadow[0];
    const ShadowFilter& fr = p.shadow[1];
    const DoublePair b0 = makePair (fl.b0, fr.b0), b1 = makePair (fl.b1, fr.b1), a1 = makePair (fl.a1, fr.a1);
    DoublePair x1 = makePair (fl.x1, fr.x1), y1 = makePair (fl.y1, fr.y1);

    auto& chainLeft = p.dispersion[0];
    auto& chainRight = p.dispersion[1];
    DoublePair c[stages > 0 ? stages : 1], state[stages > 0 ? stages : 1];
    for (int j = 0; j < stages; ++j)
    {
        c[j] = makePair (chainLeft.stages[j].coefficient, chainRight.stages[j].coefficient);
        state[j] = makePair (chainLeft.stages[j].state, chainRight.stages[j].state);
    }
    const DoublePair sign = makePair (chainLeft.sign, chainRight.sign);

    for (int n = 0; n < B; n += 2)
    {
        DoublePair v[2] = { makePair (yLeft[n], yRight[n]), makePair (yLeft[n + 1], yRight[n + 1]) };
        for (int k = 0; k < 2; ++k)
        {
            if constexpr (withShadow)
            {
                const DoublePair out = b0 * v[k] + b1 * x1 - a1 * y1;
                x1 = flushedPair (v[k]);
                y1 = flushedPair (out);
                v[k] = out;
            }
            for (int j = 0; j < stages; ++j)
            {
                const DoublePair out = c[j] * v[k] + state[j];
                state[j] = flushedPair (v[k] - c[j] * out);
                v[k] = out;
            }
            if constexpr (stages > 0)
                v[k] = v[k] * sign;
        }
        storeTwoSamples (v, left + n, right + n);
    }

    if constexpr (withShadow)
    {
        p.shadow[0].x1 = x1[0];
        p.shadow[1].x1 = x1[1];
        p.shadow[0].y1 = y1[0];
        p.shadow[1].y1 = y1[1];
    }
    for (int j = 0; j < stages; ++j)
    {
        chainLeft.stages[j].state = state[j][0];
        chainRight.stages[j].state = state[j][1];
    }
}

/** The same filters channel by channel: for chains of different lengths, or with none while dispersion
        is on. */
void filterBlockChannelByChannel (PlacementProcessor& p, double* yLeft, double* yRight, float* left,
                                  float* right) noexcept
{
    double* const ys[2] = { yLeft, yRight };
    float* const outs[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        double* const y = ys[ch];
        if (p.shadowOn)
        {
            PlacementProcessor::ShadowFilter& f = p.shadow[ch];
            for (int n = 0; n < B; ++n)
            {
                const double out = f.b0 * y[n] + f.b1 * f.x1 - f.a1 * f.y1;
                f.x1 = flushTiny (y[n]);
                f.y1 = flushTiny (out);
                y[n] = out;
            }
        }
        PlacementProcessor::DispersionChain& chain = p.dispersion[ch];
        for (int j = 0; p.dispersionOn && j < chain.stageCount; ++j)
        {
            PlacementProcessor::AllPassStage& stage = chain.stages[j];
            for (int n = 0; n < B; ++n)
            {
                const double out = stage.coefficient * y[n] + stage.state;
                stage.state = flushTiny (y[n] - stage.coefficient * out);
                y[n] = out;
            }
        }
        for (int n = 0; n < B; ++n)
            outs[ch][n] = static_cast<float> (p.dispersionOn ? y[n] * chain.sign : y[n]);
    }
}

/** 10^(centreAttenuationDb / 20): the gain that lifts the centre back to unity. */
inline double centreMakeUpGain (int32_t lawMode) noexcept
{
    switch (lawMode)
    {
        case 1: return 1.3335214321633240;  // 2.5 dB
        case 2: return 1.4125375446227544;  // 3 dB
        case 3: return 1.6788040181225603;  // 4.5 dB
        default: return 1.9952623149688795; // 6 dB
    }
}

inline double centreAttenuationDb (int32_t lawMode) noexcept
{
    switch (lawMode)
    {
        case 1: return 2.5;
        case 2: return 3.0;
        case 3: return 4.5;
        default: return 6.0;
    }
}
} // namespace

void PlacementProcessor::prepare (double newSampleRate, double smoothMs)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;
    rateClass = placementCurves::rateClassFor (sampleRate);

    shadowFar.build (placementCurves::shadowKnotX, placementCurves::shadowFar, placementCurves::shadowKnotCount);
    shadowNear.build (placementCurves::shadowKnotX, placementCurves::shadowNear, placementCurves::shadowKnotCount);

    const auto& block = placementCurves::dispersionClass (rateClass);
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < maxStages; ++k)
        {
            const auto& curve = block.curves[set * maxStages + k];
            dispersionCurves[set][k].build (curve.x, curve.y, curve.count);
        }
    dispersionLimit = block.dispersionLimit;
    shadowNearSharesKnots = shadowNear.sharesKnotsWith (shadowFar);
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < maxStages; ++k)
        {
            const CubicSpline& curve = dispersionCurves[set][k];
            dispersionSharesKnots[set][k] = curve.sharesKnotsWith (dispersionCurves[0][0]);
            dispersionReach[set][k] =
                curve.count > 0 ? curve.x[curve.count - 1] + 1.0e-12 : -std::numeric_limits<double>::infinity();
        }
    dispersionSharedKnots = dispersionCurves[0][0].count;
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < maxStages; ++k)
            dispersionSharedKnots =
                dispersionSharesKnots[set][k] ? std::min (dispersionSharedKnots, dispersionCurves[set][k].count) : 0;

    // The shelf corner sits at 900 Hz; at rates too low for that it is kept below Nyquist so the pole stays inside.
    const double t = std::tan (std::min (shadowCornerAngle / sampleRate, 0.45 * pi));
    shadowPole = (1.0 - t) / (1.0 + t);

    const int64_t ringMinimum = static_cast<int64_t> (maxDelaySamples) + blockSize + 1; // 4113 -> 8192
    ringLeft.allocate (ringMinimum);
    ringRight.allocate (ringMinimum);
    mask = ringLeft.mask;

    appliedValid = false;
    settingsSmooth =
        (std::isfinite (smoothMs) && smoothMs > 0.0) ? std::exp (-1.0 / (smoothMs * 0.001 * sampleRate)) : 0.0;
    blockSmooth = std::pow (settingsSmooth, static_cast<double> (blockSize));

    clear();
}

void PlacementProcessor::clear() noexcept
{
    ringLeft.clear();
    ringRight.clear();
    writeIndex = 0;
    for (auto& f : shadow)
        f.x1 = f.y1 = 0.0;
    for (auto& chain : dispersion)
        for (auto& stage : chain.stages)
            stage.state = 0.0;

    target = sanitisedPlacementSettings (target);
    current = target;
    initialized = true;
    apply (current);
}

bool PlacementProcessor::panIsGliding() const noexcept
{
    return settingsSmooth > 0.0 && std::fabs (current.pan - target.pan) > glideSnap;
}

void PlacementProcessor::apply (const PlacementSettings& settings) noexcept
{
    applySanitised (sanitisedPlacementSettings (settings), panIsGliding());
}

void PlacementProcessor::applySanitised (const PlacementSettings& s, bool gliding) noexcept
{
    appliedSettings = s;
    appliedGliding = gliding;
    appliedValid = true;

    // 1. Pan law gains
    const double o = std::clamp (s.pan * s.amount, -1.0, 1.0);
    if (s.lawMode == 0)
    {
        const double side = (1.0 - std::fabs (o)) * (1.0 - std::fabs (o));
        gainLeft = o <= 0.0 ? 1.0 : side;
        gainRight = o >= 0.0 ? 1.0 : side;
    }
    else
    {
        const double centreDb = centreAttenuationDb (s.lawMode);
        const double exponent = centreDb / (20.0 * std::log10 (std::sqrt (2.0)));
        const double th = (o + 1.0) * pi / 4.0;
        gainLeft = std::pow (std::max (0.0, std::cos (th)), exponent);
        gainRight = std::pow (std::max (0.0, std::sin (th)), exponent);
        if (s.makeUp)
        {
            const double makeUpGain = centreMakeUpGain (s.lawMode);
            gainLeft *= makeUpGain;
            gainRight *= makeUpGain;
        }
    }

    // 2. Interaural delay on the far ear (from the pan alone, not scaled by amount)
    const double p = s.pan;
    double d = 0.0;
    if (s.delayDepth > 0.0 && p != 0.0)
    {
        const double th = std::fabs (p) * s.delayDepth * pi / 2.0;
        d = (th + std::sin (th)) * static_cast<double> (s.delayScale) * headRadiusOverSpeedMs * 0.001 * sampleRate;
        if (! appliedGliding)
            d = std::floor (d + 0.5);
        // A negative scale would read ahead of the write position, i.e. from the far end of the ring.
        d = std::clamp (d, 0.0, maxDelaySamples);
    }
    delayLeft = p > 0.0 ? d : 0.0;
    delayRight = p < 0.0 ? d : 0.0;

    // 3. Head shadow: a first-order shelf, unity at low frequencies, G at high ones
    if (s.shadowDepth > 0.0 && p != 0.0)
    {
        shadowOn = true;
        const double u = std::clamp (std::fabs (p) * s.shadowDepth, 0.0, 1.0);
        const CubicSpline::Position at = shadowFar.locate (u);
        double far, near;
        if (shadowNearSharesKnots && at.interval >= 0 && at.interval + 1 < shadowNear.count)
        {
            const DoublePair values = CubicSpline::valuesAt (shadowFar, shadowNear, at);
            far = values[0];
            near = values[1];
        }
        else
        {
            far = shadowFar.valueAt (at, u);
            near = shadowNearSharesKnots ? shadowNear.valueAt (at, u) : shadowNear.evaluate (u);
        }
        const double gains[2] = { p > 0.0 ? far : near, p > 0.0 ? near : far };
        const double h = shadowPole;
        const double c = (1.0 - h) / 2.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double g = gains[ch];
            shadow[ch].b0 = c * (1.0 - g) + g;
            shadow[ch].b1 = c * (1.0 - g) - h * g;
            shadow[ch].a1 = -h;
        }
    }
    else
    {
        shadowOn = false;
    }

    // 4. All-pass dispersion: set A on the side the voice leans to, set B on the other
    const double c = static_cast<double> (s.dispersionScale) * s.dispersion * p;
    if (c == 0.0 || ! std::isfinite (c))
    {
        dispersionOn = false;
    }
    else
    {
        dispersionOn = true;
        const double e = std::min (dispersionLimit, std::fabs (c));
        const CubicSpline::Position at = dispersionCurves[0][0].locate (e);
        const int setLeft = c > 0.0 ? 0 : 1;
        if (at.interval >= 0 && at.interval + 1 < dispersionSharedKnots)
        {
            // Inside the knots of all eight curves: every stage is in both chains, and the two chains' values
            // come in pairs from the one position.
            double values[2][maxStages];
            for (int k = 0; k < maxStages; ++k)
            {
                const DoublePair v =
                    CubicSpline::valuesAt (dispersionCurves[setLeft][k], dispersionCurves[1 - setLeft][k], at);
                values[0][k] = v[0];
                values[1][k] = v[1];
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int k = 0; k < maxStages; ++k)
                    dispersion[ch].stages[k].coefficient = -std::tanh (values[ch][k]);
                dispersion[ch].stageCount = maxStages;
                dispersion[ch].sign = 1.0;
            }
        }
        else
        {
            setDispersionChain (dispersion[0], setLeft, e, at);
            setDispersionChain (dispersion[1], 1 - setLeft, e, at);
        }
    }
}

void PlacementProcessor::setDispersionChain (DispersionChain& chain, int set, double argument,
                                             const CubicSpline::Position& at) noexcept
{
    // The curves' values first, then their coefficients: the library calls come one after another.
    double values[maxStages];
    int32_t stageCount = 0;
    double sign = 1.0;
    for (int k = 0; k < maxStages; ++k)
    {
        const CubicSpline& curve = dispersionCurves[set][k];
        // Past its last knot a curve's coefficient would sit at -1, where the stage is a plain inversion.
        if (argument <= dispersionReach[set][k])
            values[stageCount++] =
                dispersionSharesKnots[set][k] ? curve.valueAt (at, argument) : curve.evaluate (argument);
        else
            sign = -sign;
    }
    for (int j = 0; j < stageCount; ++j)
        chain.stages[j].coefficient = -std::tanh (values[j]);
    chain.stageCount = stageCount;
    chain.sign = sign;
}

void PlacementProcessor::process (float* left, float* right) noexcept
{
    if (left == nullptr || right == nullptr || ringLeft.size() != ringSize || ringRight.size() != ringSize)
        return;

    // 1. Settings glide, once per block
    target = sanitisedPlacementSettings (target);
    if (settingsSmooth > 0.0)
    {
        const PlacementSettings from = sanitisedPlacementSettings (current);
        const double a = blockSmooth;
        const auto glide = [a] (double cur, double to) {
            const double next = to + a * (cur - to);
            return std::fabs (next - to) <= glideSnap ? to : next;
        };
        const double pan = glide (from.pan, target.pan);
        const double delayDepth = glide (from.delayDepth, target.delayDepth);
        const double shadowDepth = glide (from.shadowDepth, target.shadowDepth);
        const double dispersionDepth = glide (from.dispersion, target.dispersion);
        current = target;
        current.pan = pan;
        current.delayDepth = delayDepth;
        current.shadowDepth = shadowDepth;
        current.dispersion = dispersionDepth;
    }
    else
    {
        current = target;
    }

    // 2. New block values, reached linearly over the block
    const double oldGainLeft = gainLeft, oldGainRight = gainRight;
    const double oldDelayLeft = delayLeft, oldDelayRight = delayRight;
    const bool gliding = panIsGliding();
    if (! (appliedValid && current == appliedSettings && gliding == appliedGliding))
        applySanitised (sanitisedPlacementSettings (current), gliding);

    // 3. Gains into the rings, read back at the far-ear delay. A channel without delay at both ends of the
    // block hears the sample it has just written: no read.
    const int32_t w0 = writeIndex;
    writeIndex = (w0 + blockSize) & mask;
    double yLeft[blockSize], yRight[blockSize];
    writeBlock (left, oldGainLeft, gainLeft, ringLeft.samples.data(), mask, w0, yLeft);
    writeBlock (right, oldGainRight, gainRight, ringRight.samples.data(), mask, w0, yRight);
    if (! (oldDelayLeft == 0.0 && delayLeft == 0.0))
        readBlock (ringLeft.samples.data(), mask, w0, oldDelayLeft, delayLeft, yLeft);
    if (! (oldDelayRight == 0.0 && delayRight == 0.0))
        readBlock (ringRight.samples.data(), mask, w0, oldDelayRight, delayRight, yRight);

    // 4. Head shadow and 5. all-pass dispersion, both channels together where their chains are alike
    const int stagesLeft = dispersion[0].stageCount;
    const bool pairedChains = ! dispersionOn || (stagesLeft == dispersion[1].stageCount && stagesLeft > 0);
    if (! pairedChains)
    {
        filterBlockChannelByChannel (*this, yLeft, yRight, left, right);
        return;
    }
    const int kind = (dispersionOn ? stagesLeft : 0) * 2 + (shadowOn ? 1 : 0);
    switch (kind)
    {
        case 0: filterBlock<false, 0> (*this, yLeft, yRight, left, right); break;
        case 1: filterBlock<true, 0> (*this, yLeft, yRight, left, right); break;
        case 2: filterBlock<false, 1> (*this, yLeft, yRight, left, right); break;
        case 3: filterBlock<true, 1> (*this, yLeft, yRight, left, right); break;
        case 4: filterBlock<false, 2> (*this, yLeft, yRight, left, right); break;
        case 5: filterBlock<true, 2> (*this, yLeft, yRight, left, right); break;
        case 6: filterBlock<false, 3> (*this, yLeft, yRight, left, right); break;
        case 7: filterBlock<true, 3> (*this, yLeft, yRight, left, right); break;
        case 8: filterBlock<false, 4> (*this, yLeft, yRight, left, right); break;
        default: filterBlock<true, 4> (*this, yLeft, yRight, left, right); break;
    }
}
} // namespace kesh::echo
