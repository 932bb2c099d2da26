#include "echo/ClockRead.h"

#include "echo/ClockGate.h"
#include "echo/DelayReads.h"
#include "echo/EchoEngine.h"
#include "echo/FastMath.h"
#include "echo/SplicePattern.h"
#include "echo/ValueNoise.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Butterworth damping of the two sections of each fourth-order pair (close to 2 cos(pi/8) and 2 cos(3 pi/8)).
constexpr double butterworthK1 = 1.8477590655217213;
constexpr double butterworthK2 = 0.7653668441552379;
// ln 2^1.2: wear lowers the filters by up to 1.2 octaves.
constexpr double wearFilterDarkening = 0.8317766166719343;
// tanh (0.35) and the slope of tanh at 0.35, which keep the driven write centred and at unity gain.
constexpr double driveBias = 0.35;
constexpr double tanhOfDriveBias = 0.3363755443363322;
constexpr double driveSlope = 0.8868514931724362;

int voiceIndex (const EchoEngine& e, const EchoVoice& v) noexcept
{
    return static_cast<int> (&v - e.voices);
}

/** Rounding to the nearest integer, halves away from zero, for v >= 0: one conversion instruction instead of
    a library call. Values beyond 2^53 (and NaN) are returned as they are. */
double roundNonNegative (double v) noexcept
{
    if (! (v < 9.0e15))
        return v;
    const double t = static_cast<double> (static_cast<int64_t> (v));
    return v - t >= 0.5 ? t + 1.0 : t;
}

double quantiseRoot (double z, double steps) noexcept
{
    const double r = roundNonNegative (std::sqrt (std::fabs (z)) * steps) / steps;
    return z < 0.0 ? -(r * r) : r * r;
}

double flushed (double x) noexcept
{
    return std::fabs (x) < 1.0e-20 ? 0.0 : x;
}

void setSection (SvfState& s, double g, double k) noexcept
{
    s.k = k;
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
}

/** The semitone-stepped read position: moves towards the followed target d at speeds of whole semitones,
    decided every 25 ms or sixty-fourth note, and never strays more than 2 % from d. Returns the delay read. */
double trackClockPosition (EchoEngine& e, EchoVoice& v, double d) noexcept
{
    ClockVoiceState& st = v.clockStage;
    const double fs = e.sampleRate;
    const int64_t now = e.sampleCounter;
    const double tps = e.characterRate / static_cast<double> (v.voiceClockRatio) / fs;
    bool moves = true;

    if (st.clockPosition < 0.0)
    {
        st.clockLastTarget = st.clockPosition = d;
        st.clockStepOffset = 0.0;
        st.clockNextStep = now;
    }
    else if (now >= st.clockNextStep)
    {
        const double dg = tps > 0.0 ? (d - st.clockLastTarget) / tps : 0.0;
        const double h1 = 0.03 * fs * tps;
        const double h2 = (d - st.clockPosition) / h1 + dg;
        const double speed = std::clamp (1.0 - h2, 0.125, 4.0);
        double n = std::round (12.0 * std::log2 (speed));
        bool semitones = true;
        if (n == 0.0)
        {
            if (std::fabs (dg) > 1.0e-4 && std::fabs (d - st.clockPosition) > 0.5)
            {
                n = h2 > 0.0 ? -1.0 : 1.0;
            }
            else
            {
                // Close enough and the target at rest: settle without a pitch step.
                st.clockStepOffset = (d - st.clockPosition) / h1;
                semitones = false;
                moves = false;
            }
        }
        if (semitones)
            st.clockStepOffset = 1.0 - std::exp2 (n / 12.0);
        const double interval = std::round (std::min (0.025 * fs, 60.0 / e.bpm * fs / 16.0));
        st.clockNextStep = now + static_cast<int64_t> (std::max (16.0, interval));
    }

    double p = st.clockPosition;
    if (moves)
    {
        st.clockStepRate = flushed (st.clockStepRate + (st.clockStepOffset - st.clockStepRate) * e.clockRateCoef);
        p = st.clockPosition + st.clockStepRate * tps;
        if ((d - p) * (d - st.clockPosition) < 0.0) // overshot: land on the target
        {
            p = d;
            st.clockStepRate = st.clockStepOffset = 0.0;
        }
    }
    st.clockPosition = std::clamp (p, 0.98 * d, 1.02 * d);
    st.clockLastTarget = d;
    return std::max (8.0, st.clockPosition);
}

/** The gate's values of the current drive; recomputed only when the smoothed drive moved. */
void updateGateValues (const EchoEngine& e, ClockVoiceState& st) noexcept
{
    if (e.driveSmoothedDb == st.gateDriveDb)
        return;
    st.gateDriveDb = e.driveSmoothedDb;
    st.gateThreshold = std::pow (10.0, (e.driveSmoothedDb - 46.0) / 20.0);
    st.gateExponent = std::min (e.driveSmoothedDb / 6.0, 1.0) / 3.0;
}
} // namespace

ClockGlitchStep clockGlitchStep (const EchoVoice& v) noexcept
{
    ClockGlitchStep g;
    g.active = v.glitchActive;
    g.step = v.glitch.subEventIndex;
    g.scale = v.glitch.glitchScale;
    return g;
}

double quantiseSquareRoot (double z, double steps) noexcept
{
    return quantiseRoot (z, steps);
}

double clockJitterNoise (ClockVoiceState& st, double t, uint32_t seed) noexcept
{
    // The noise changes its cell only every 1.25 s: the two cell values are kept until it does.
    if (! (t >= 0.0 && t < 4.0e15))
        return valueNoise (t, seed, 0);
    const int64_t cell = static_cast<int64_t> (t);
    if (cell != st.jitterCell || seed != st.jitterSeed)
    {
        st.jitterCell = cell;
        st.jitterSeed = seed;
        st.jitterLeft = static_cast<double> (valueNoiseHash (static_cast<uint32_t> (static_cast<uint64_t> (cell)), seed) >> 8) * (1.0 / 16777216.0);
        st.jitterRight = static_cast<double> (valueNoiseHash (static_cast<uint32_t> (static_cast<uint64_t> (cell + 1)), seed) >> 8) * (1.0 / 16777216.0);
    }
    const double f = t - static_cast<double> (cell);
    return st.jitterLeft + (st.jitterRight - st.jitterLeft) * f * f * (3.0 - 2.0 * f);
}

bool clockTick (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s) noexcept
{
    // A voice that fell silent has forgotten where it read: the next sound starts at its target.
    if (v.presence == 0.0)
        v.clockStage.clockPosition = -1.0;

    const double w = s.wearHalf;
    double jitter = 0.0;
    if (w > 0.0)
    {
        const double t = static_cast<double> (e.sampleCounter) / e.sampleRate * 0.8;
        const uint32_t seed = 49420u + static_cast<uint32_t> (voiceIndex (e, v));
        jitter = (clockJitterNoise (v.clockStage, t, seed) - 0.5) * 0.024 * w * w * (1.0 - s.freeze);
    }
    ClockVoiceState& st = v.clockStage;
    if (v.voiceClockRatio != st.tickRatio || e.sampleRate != st.tickSampleRate || e.characterRate != st.tickCharacterRate)
    {
        st.tickRatio = v.voiceClockRatio;
        st.tickSampleRate = e.sampleRate;
        st.tickCharacterRate = e.characterRate;
        st.ticksPerSample = e.characterRate / static_cast<double> (v.voiceClockRatio) / e.sampleRate;
    }
    double step = st.ticksPerSample * (1.0 + jitter);
    if (v.bounceHalfSpeed > 0)
        step *= 0.5;

    v.clockPhase += step;
    if (v.clockPhase >= 1.0)
    {
        v.clockPhase -= 1.0;
        if (! (v.clockPhase < 1.0)) // a non-finite phase restarts the clock
            v.clockPhase = 0.0;
        return true;
    }
    if (! (v.clockPhase >= 0.0))
        v.clockPhase = 0.0;
    return false;
}

StereoSample readClock (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    return readClockStage (e, v, s, in, clockGlitchStep (v));
}

StereoSample readClockStage (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in,
                             const ClockGlitchStep& glitch) noexcept
{
    (void) s;
    ClockVoiceState& st = v.clockStage;
    const double fs = e.sampleRate;
    const double cr = e.characterRate;

    // 1-2: the target in ticks, followed
    const double target = std::max (8.0, roundNonNegative (std::fmax (0.0, in.delay) / fs * cr / static_cast<double> (e.clockRatio)) - 2.0);
    const double followed = v.inMotion ? v.motionFollower.follow (target) : slewFollow (v.clockFollower, target);

    // 3: semitone-stepped tracking
    const double d = trackClockPosition (e, v, followed);

    // 4: ticks (a glitch divides the clock by 2^step)
    const bool stepping = glitch.active && glitch.step > 0;
    bool tick = in.clockTick;
    double phase = v.clockPhase;
    if (stepping)
    {
        const int shift = std::min (glitch.step, 30);
        v.glitch.glitchClockPhase += cr / static_cast<double> (v.voiceClockRatio) / fs / static_cast<double> (int32_t { 1 } << shift);
        tick = v.glitch.glitchClockPhase >= 1.0;
        if (tick)
            v.glitch.glitchClockPhase -= 1.0;
        if (! (v.glitch.glitchClockPhase >= 0.0 && v.glitch.glitchClockPhase < 1.0))
            v.glitch.glitchClockPhase = 0.0;
        phase = v.glitch.glitchClockPhase;
    }
    else if (glitch.active)
    {
        v.glitch.glitchClockPhase = v.clockPhase;
    }

    // 5: read and hold on a tick
    if (tick)
    {
        const double r = in.reverse;
        double reversed[2] = { 0.0, 0.0 };
        if (r > 1.0e-4)
        {
            // Two taps sweeping backwards through a window behind the read point, advanced once per tick.
            ReverseReader& rr = v.reverseReader;
            const double defaultWindow = std::max (16.0, 2.0 * (d - 8.0));
            double w = rr.window > 0.0 ? rr.window : defaultWindow;
            w = std::min (2.0 * (d - 3.0), w);
            rr.window = w;
            const double len = std::max (w, 8.0);
            const double p = rr.phase;
            double q = p + 0.5;
            if (q >= 1.0)
                q -= 1.0;
            const double tapA = d - 1.0 + len * (p - 0.5);
            const double tapB = d - 1.0 + len * (q - 0.5);
            const double sa = fastSin (0.5 * p);
            const double gA = sa * sa;
            for (int ch = 0; ch < 2; ++ch)
            {
                const DelayRing& ring = v.channels[ch].clockRing;
                reversed[ch] = gA * readClockRing (ring, st.clockCount[ch], v.clockMask, tapA)
                             + (1.0 - gA) * readClockRing (ring, st.clockCount[ch], v.clockMask, tapB);
            }
            double next = p + 2.0 / len;
            if (next >= 1.0)
                next -= std::floor (next);
            if (! (next >= 0.0 && next < 1.0))
                next = 0.0;
            rr.phase = next;
            if (next < p || (p < 0.5 && next >= 0.5))
                rr.window = defaultWindow;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const double x = readClockRing (v.channels[ch].clockRing, st.clockCount[ch], v.clockMask, d - 1.0);
            st.previousHeldSample[ch] = st.heldSample[ch];
            double held = r > 1.0e-4 ? x + (reversed[ch] - x) * r : x;
            if (stepping && glitch.scale > 0.0 && std::isfinite (glitch.scale))
            {
                const int bits = glitch.step == 1 ? 7 : (glitch.step == 2 ? 5 : 4);
                const double q = static_cast<double> (1 << (bits - 1)) / glitch.scale;
                held = std::round (held * q) / q;
            }
            st.heldSample[ch] = held;
        }
    }

    // 6: the write drive: short clock delays are driven harder (only a written tick uses it)
    if (e.driveSmoothedDb > 0.0 && in.clockTick)
    {
        const double ms = std::max (1.0, static_cast<double> (v.voiceClockRatio) * d / cr * 1000.0);
        st.clockDrive = std::clamp (std::sqrt (250.0 / ms), 0.5, 3.0) * e.driveGain;
    }

    // 7: hold (blended with the interpolation) and the read low-passes
    const double m = stepping ? 1.0 : v.clockBlend;
    double out[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        const double prev = st.previousHeldSample[ch];
        const double held = st.heldSample[ch];
        const double a = prev + (held - prev) * phase;
        const double b = a + (held - a) * m;
        out[ch] = tickSvf (st.clockReadLow2[ch], tickSvf (st.clockReadLow1[ch], b));
    }

    // 8: the drive's gate
    if (e.driveSmoothedDb > 0.0 && ! glitch.active)
    {
        updateGateValues (e, st);
        ClockGateCoefficients c;
        c.attack = e.gateAttack;
        c.release = e.gateRelease;
        c.gainAttack = e.gateGainAttack;
        c.threshold = st.gateThreshold;
        c.exponent = st.gateExponent;
        const double g = stepClockGate (st.gateEnv, st.gateGain, std::max (std::fabs (out[0]), std::fabs (out[1])), c);
        out[0] *= g;
        out[1] *= g;
    }
    return { out[0], out[1] };
}

void writeClock (EchoEngine& e, EchoVoice& v, int channel, double x, bool tick) noexcept
{
    ClockVoiceState& st = v.clockStage;
    const int ch = channel != 0 ? 1 : 0;
    SvfState& low1 = st.clockWriteLow1[ch];
    SvfState& low2 = st.clockWriteLow2[ch];
    double z = 0.0;
    // silence into settled filters stays exactly silence: a silent voice skips the arithmetic
    if (x != 0.0 || low1.ic1eq != 0.0 || low1.ic2eq != 0.0 || low2.ic1eq != 0.0 || low2.ic2eq != 0.0)
        z = tickSvf (low2, tickSvf (low1, x));
    if (! tick)
        return;

    // 1: drive, biased so that it saturates asymmetrically, scaled back to unity slope. Silence (z exactly 0,
    // as a silent voice writes) stays silence: the drive would only add the last bit of the rational tanh at
    // the bias (below 2e-16), which the quantiser rounds to 0 anyway.
    const double w = 0.5 * e.wear;
    double q = 0.0;
    if (z != 0.0)
    {
        if (e.driveSmoothedDb > 0.0)
        {
            const double drive = st.clockDrive;
            const double driven = (fastTanh (z * drive + driveBias) - tanhOfDriveBias) / (drive * driveSlope);
            z += (driven - z) * std::min (e.driveSmoothedDb, 1.0);
        }

        // 2: square-root quantiser, coarser with wear
        if (e.wear != st.quantWear)
        {
            st.quantWear = e.wear;
            st.quantSteps = w > 0.0 ? 2048.0 * std::exp2 (-3.0 * w * w) : 2048.0;
        }
        q = quantiseRoot (z, st.quantSteps);
    }

    // 3: peak of what is written
    st.clockPeak[ch] = flushed (std::max (0.9995 * st.clockPeak[ch], std::fabs (z)));

    // 4: print-through: in some blocks of 256 ticks the new sample is pulled towards what the ring held there
    DelayRing& ring = v.channels[ch].clockRing;
    if (w > 0.5 && ring.isAllocated())
    {
        const uint32_t i = static_cast<uint32_t> (ring.writeIndex & ring.mask);
        const uint32_t seed = 131u * static_cast<uint32_t> (voiceIndex (e, v)) + 195936478u;
        const double u = hashUnit (seed ^ ((i / 256u) * 0x9e3779b1u));
        const double amount = 2.0 * w - 1.0;
        if (u < 0.015 * amount * amount)
        {
            const double old = ring.samples[i];
            const double shape = std::sin ((static_cast<double> (i % 256u) + 0.5) * pi / 256.0);
            q += std::clamp (shape * 0.45 * (old - q), -st.clockPeak[ch], st.clockPeak[ch]);
        }
    }

    // 5: write
    ring.push (q);
    if (st.clockCount[ch] < ClockVoiceState::maxClockCount)
        ++st.clockCount[ch];
}

void setClockFilters (EchoEngine& e, int voice, bool smooth) noexcept
{
    if (voice < 0 || voice >= EchoEngine::numVoices)
        return;
    EchoVoice& v = e.voices[voice];
    ClockVoiceState& st = v.clockStage;
    const double fs = e.sampleRate;
    const double w = 0.5 * e.wear;

    const double target = std::log (e.characterRate * 0.42 / static_cast<double> (std::max (1, e.clockRatio))) - wearFilterDarkening * w * w;
    if (smooth && std::isfinite (v.clockFilterLogFreq))
        v.clockFilterLogFreq += (target - v.clockFilterLogFreq) * e.constants.filterSmoothFast;
    else
        v.clockFilterLogFreq = target;

    const double f = std::clamp (std::exp (v.clockFilterLogFreq), 5.0, 0.49 * fs);
    // once the glide has arrived the frequency stays put, and so do the coefficients
    if (f / fs == st.filterRatio)
        return;
    st.filterRatio = f / fs;
    const double g = std::tan (pi * f / fs);
    for (int ch = 0; ch < 2; ++ch)
    {
        setSection (st.clockWriteLow1[ch], g, butterworthK1);
        setSection (st.clockWriteLow2[ch], g, butterworthK2);
        setSection (st.clockReadLow1[ch], g, butterworthK1);
        setSection (st.clockReadLow2[ch], g, butterworthK2);
    }
}
} // namespace kesh::echo
