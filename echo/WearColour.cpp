#include "echo/WearColour.h"

#include "echo/ControlState.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeState.h"
#include "echo/GlideCoefficients.h"
#include "echo/VoiceEnvironment.h"
#include "echo/blocks/ValueNoise.h"
#include "echo/types/SplicePattern.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The TAPE dropout gain is exp(-tapeGainSlope (3 (a - 0.7 W) + 14 s + 5 click W)), at most tapeGainCap: with no
// dropout (a, s and click 0) it lifts the repeat by exp(tapeGainSlope x 2.1 W), which makes up for the dulling.
constexpr double tapeGainSlope = 0.115;
constexpr double tapeGainCap = 1.122;

/** x modulo m into [0, m), for negative x as well. */
double wrapped (double x, double m) noexcept
{
    double r = x - m * std::floor (x / m);
    if (! (r >= 0.0 && r < m)) // rounding at the edge, or a non-finite position
        r = 0.0;
    return r;
}
} // namespace

double dropoutCycleBeats (double delayBeats) noexcept
{
    for (double cycle = 4.0; cycle < 64.0; cycle *= 2.0)
        if (cycle >= delayBeats)
            return cycle;
    return 64.0;
}

WearColourTargets tapeDropoutTargets (int k, double beat, double dl, double w, double b, double fs) noexcept
{
    const double cycle = dropoutCycleBeats (dl);
    const double ph = wrapped (beat - dl, cycle);
    const auto period = static_cast<int64_t> (cycle);

    const uint32_t seed = 104729u * static_cast<uint32_t> (k) + 31390u;
    const double c = std::cos (pi * (ph - std::floor (ph)));
    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double pulse = c4 * c4; // a swell at every beat of the material

    const double j = 0.32 * valueNoise (64.0 * ph, seed ^ 0x55u, 64 * period)
        + 0.55 * valueNoise (8.0 * ph, seed, 8 * period) + 0.25 * pulse - 0.18;
    const double a = std::clamp (j, 0.0, 1.0) * 2.0 * w;
    const double t = std::clamp ((a - 0.75) / 0.35, 0.0, 1.0);
    const double s = (3.0 - 2.0 * t) * t * t;

    // one click per cycle, where the tape was spliced
    const double q = hashUnit (seed ^ 0x5911u) * cycle;
    double dist = std::fabs (ph - q);
    dist = std::min (dist, cycle - dist);
    const double width = 0.004 * fs / b;
    const double click = dist < width ? 0.5 + 0.5 * std::cos (pi * dist / width) : 0.0;

    WearColourTargets r;
    r.cutoffHz = std::max (700.0, 15000.0 * std::exp2 (-2.6 * a) * (1.0 - 0.6 * s) * (1.0 - 0.5 * click * w));
    r.gain = std::min (tapeGainCap, std::exp (-tapeGainSlope * (3.0 * (a - 0.7 * w) + 14.0 * s + 5.0 * click * w)));
    r.noise = (a + 1.0) * 0.014 * w;
    return r;
}

double wearColourGainLimit (int type, double w) noexcept
{
    if (! (w > 0.0))
        return 1.0; // no wear colour
    switch (type)
    {
        case typeTape: return std::min (tapeGainCap, std::exp (tapeGainSlope * 2.1 * w));
        case typeSplice: return std::exp (0.575 * 0.25 * w); // a slice gain of exp(-0.575 W (u - 0.25)) at u = 0
        default: return 1.0;                                 // SHIMMER's dulling keeps unity gain; CLOCK has none
    }
}

WearColourTargets shimmerWearTargets (int k, int64_t n, double w, double fs) noexcept
{
    const uint32_t seed = 13u * static_cast<uint32_t> (k) + 23087u;
    const double v = valueNoise (static_cast<double> (n) / fs * 0.19, seed, 0);
    WearColourTargets r;
    r.cutoffHz = 16000.0 * std::exp2 ((0.6 + 0.4 * v) * (-1.3 * w));
    r.gain = 1.0;
    r.noise = 0.018 * w;
    return r;
}

StereoSample wearColour (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                         StereoSample in) noexcept
{
    WearColourState& st = v.tape.wear;
    const double fs = env.constants.sampleRate;
    const double w = s.wearHalf;

    if (v.type == typeSplice)
    {
        // the slice's colour glides to each new slice's values at 50 Hz
        SpliceVoiceState& sp = v.splice;
        sp.spliceCutoff += (sp.spliceCutoffTarget - sp.spliceCutoff) * sp.smoothCoef;
        sp.spliceGain += (sp.spliceGainTarget - sp.spliceGain) * sp.smoothCoef;
    }

    if ((env.transport.sampleCounter & 7) == 0 || v.type != st.colourType)
    {
        const int k = v.index;
        WearColourTargets t;
        if (v.type == typeShimmer)
        {
            t = shimmerWearTargets (k, env.transport.sampleCounter, w, fs);
        }
        else if (v.type == typeSplice)
        {
            t.cutoffHz = v.splice.spliceCutoff;
            t.gain = v.splice.spliceGain;
            t.noise = 0.012 * w;
        }
        else
        {
            const double b = 60.0 / env.transport.bpm * fs;
            t = tapeDropoutTargets (k, s.beat, v.currentDelay / b, w, b, fs);
        }
        constexpr double twoPi = 2.0 * pi;
        st.colourCutoffCoef = splatPair (1.0 - std::exp (-twoPi * std::min (0.45 * fs, t.cutoffHz) / fs));
        st.colourEnvCoef = splatPair (st.envelopeCoefficient);
        st.colourGain = splatPair (t.gain);
        st.colourNoise = t.noise;
        st.colourType = v.type;
    }

    double z = 0.0;
    if (st.colourNoise > 0.0)
    {
        st.colourSeed = st.colourSeed * 1664525u + 1013904223u;
        z = static_cast<double> (st.colourSeed >> 8) * (2.0 / 16777216.0) - 1.0;
    }

    const DoublePair x = makePair (in.left, in.right);
    st.colourEnv = flushedPair (st.colourEnv + (absPair (x) - st.colourEnv) * st.colourEnvCoef);
    st.colourLow =
        flushedPair (st.colourLow + (st.colourNoise * z * st.colourEnv + x - st.colourLow) * st.colourCutoffCoef);
    const DoublePair y = st.colourGain * st.colourLow;
    return { y[0], y[1] };
}
} // namespace kesh::echo
