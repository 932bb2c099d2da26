#include "echo/PlacementProcessor.h"

#include "echo/PlacementCurves.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double flushLevel = 1.0e-20;
    constexpr double glideSnap = 1.0e-6;
    constexpr double headRadiusOverSpeedMs = 0.254355; // spherical head: radius / speed of sound, in ms
    constexpr double shadowCornerAngle = 2827.4333882308138; // 900 pi: tan (900 pi / fs) for a 900 Hz corner
    constexpr double sampleLimit = 1.0e30; // far above any audio, far below the float range after all gains

    inline double flushed (double v) noexcept { return std::fabs (v) < flushLevel ? 0.0 : v; }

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

    /** 10^(centreAttenuationDb / 20): the gain that lifts the centre back to unity. */
    inline double centreMakeUpGain (int32_t lawMode) noexcept
    {
        switch (lawMode)
        {
            case 1: return 1.3335214321633240; // 2.5 dB
            case 2: return 1.4125375446227544; // 3 dB
            case 3: return 1.6788040181225603; // 4.5 dB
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

    // The shelf corner sits at 900 Hz; at rates too low for that it is kept below Nyquist so the pole stays inside.
    const double t = std::tan (std::min (shadowCornerAngle / sampleRate, 0.45 * pi));
    shadowPole = (1.0 - t) / (1.0 + t);

    const int64_t ringMinimum = static_cast<int64_t> (maxDelaySamples) + blockSize + 1; // 4113 -> 8192
    ringLeft.allocate (ringMinimum);
    ringRight.allocate (ringMinimum);
    mask = ringLeft.mask;

    appliedValid = false;
    settingsSmooth = (std::isfinite (smoothMs) && smoothMs > 0.0) ? std::exp (-1.0 / (smoothMs * 0.001 * sampleRate)) : 0.0;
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
    const PlacementSettings s = sanitisedPlacementSettings (settings);
    appliedSettings = s;
    appliedGliding = panIsGliding();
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
        const double far = shadowFar.evaluate (u);
        const double near = shadowNear.evaluate (u);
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
        setDispersionChain (dispersion[0], c > 0.0 ? 0 : 1, e);
        setDispersionChain (dispersion[1], c > 0.0 ? 1 : 0, e);
    }
}

void PlacementProcessor::setDispersionChain (DispersionChain& chain, int set, double argument) noexcept
{
    chain.stageCount = 0;
    chain.sign = 1.0;
    for (int k = 0; k < maxStages; ++k)
    {
        const CubicSpline& curve = dispersionCurves[set][k];
        // Past its last knot a curve's coefficient would sit at -1, where the stage is a plain inversion.
        if (curve.count > 0 && argument <= curve.x[curve.count - 1] + 1.0e-12)
            chain.stages[chain.stageCount++].coefficient = -std::tanh (curve.evaluate (argument));
        else
            chain.sign = -chain.sign;
    }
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
        current = target;
        current.pan = glide (from.pan, target.pan);
        current.delayDepth = glide (from.delayDepth, target.delayDepth);
        current.shadowDepth = glide (from.shadowDepth, target.shadowDepth);
        current.dispersion = glide (from.dispersion, target.dispersion);
    }
    else
    {
        current = target;
    }

    // 2. New block values, reached linearly over the block
    const double oldGainLeft = gainLeft, oldGainRight = gainRight;
    const double oldDelayLeft = delayLeft, oldDelayRight = delayRight;
    if (! (appliedValid && current == appliedSettings && panIsGliding() == appliedGliding))
        apply (current);
    const double stepGainLeft = (gainLeft - oldGainLeft) / blockSize;
    const double stepGainRight = (gainRight - oldGainRight) / blockSize;
    const double stepDelayLeft = (delayLeft - oldDelayLeft) / blockSize;
    const double stepDelayRight = (delayRight - oldDelayRight) / blockSize;

    float* const ringL = ringLeft.samples.data();
    float* const ringR = ringRight.samples.data();
    // A channel without delay at both ends of the block hears the sample it has just written: no read.
    const bool directLeft = oldDelayLeft == 0.0 && delayLeft == 0.0;
    const bool directRight = oldDelayRight == 0.0 && delayRight == 0.0;

    for (int n = 0; n < blockSize; ++n)
    {
        const bool last = n == blockSize - 1;
        const double k = static_cast<double> (n + 1);
        const double gl = last ? gainLeft : oldGainLeft + stepGainLeft * k;
        const double gr = last ? gainRight : oldGainRight + stepGainRight * k;
        const double dl = last ? delayLeft : oldDelayLeft + stepDelayLeft * k;
        const double dr = last ? delayRight : oldDelayRight + stepDelayRight * k;

        // 3. Gains into the rings, read back at the far-ear delay
        const int32_t w = writeIndex;
        const float inL = static_cast<float> (safeSample (left[n]) * gl);
        const float inR = static_cast<float> (safeSample (right[n]) * gr);
        ringL[w] = inL;
        ringR[w] = inR;
        double y[2] = { directLeft ? static_cast<double> (inL) : readDelayed (ringL, mask, w, dl),
                        directRight ? static_cast<double> (inR) : readDelayed (ringR, mask, w, dr) };
        writeIndex = (w + 1) & mask;

        // 4. Head shadow
        if (shadowOn)
            for (int ch = 0; ch < 2; ++ch)
            {
                ShadowFilter& f = shadow[ch];
                const double out = f.b0 * y[ch] + f.b1 * f.x1 - f.a1 * f.y1;
                f.x1 = flushed (y[ch]);
                f.y1 = flushed (out);
                y[ch] = out;
            }

        // 5. All-pass dispersion
        if (dispersionOn)
            for (int ch = 0; ch < 2; ++ch)
            {
                DispersionChain& chain = dispersion[ch];
                double v = y[ch];
                for (int j = 0; j < chain.stageCount; ++j)
                {
                    AllPassStage& stage = chain.stages[j];
                    const double out = stage.coefficient * v + stage.state;
                    stage.state = flushed (v - stage.coefficient * out);
                    v = out;
                }
                y[ch] = v * chain.sign;
            }

        left[n] = static_cast<float> (y[0]);
        right[n] = static_cast<float> (y[1]);
    }
}
} // namespace kesh::echo
