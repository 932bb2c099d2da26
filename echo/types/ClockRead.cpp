#include "echo/types/ClockRead.h"

#include "echo/ControlState.h"
#include "echo/EchoConstants.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/GlideCoefficients.h"
#include "echo/VoiceEnvironment.h"
#include "echo/blocks/DelayReads.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/ValueNoise.h"
#include "echo/types/ClockGate.h"
#include "echo/types/ClockRingRead.h"
#include "echo/types/SplicePattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

/** Lane-wise square root (correctly rounded, as std::sqrt). */
inline DoublePair sqrtPair (DoublePair x) noexcept
{
#if HALLWICK_ECHO_SSE2
    return _mm_sqrt_pd (x);
#else
    return makePair (std::sqrt (x[0]), std::sqrt (x[1]));
#endif
}

/** roundNonNegative in each lane. Below 2^31 the truncation t is a packed conversion there and back, and the
    result t + 1 where v - t >= 0.5. Beyond, below 2^52, adding and taking away 2^52 rounds v to an integer n
    (ties to even) exactly, and n + 1 where v - n >= 0.5 (a tie that went down) gives the same halves away from
    zero; from 2^52 on (and for NaN) the value is its own result, as in the scalar form. */
inline DoublePair roundNonNegativePair (DoublePair v) noexcept
{
#if HALLWICK_ECHO_SSE2
    if (_mm_movemask_pd (_mm_cmplt_pd (v, _mm_set1_pd (2147483648.0))) == 3)
    {
        const DoublePair t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (v));
        return t + keepWhere (splatPair (1.0), v - t >= splatPair (0.5));
    }
#endif
    constexpr double twoTo52 = 4503599627370496.0;
    const DoublePair n = (v + splatPair (twoTo52)) - splatPair (twoTo52);
    const DoublePair rounded = n + keepWhere (splatPair (1.0), v - n >= splatPair (0.5));
    return selectPair (v < splatPair (twoTo52), rounded, v);
}

/** quantiseRoot in each lane. */
inline DoublePair quantiseRootPair (DoublePair z, double steps) noexcept
{
    const DoublePair r = roundNonNegativePair (sqrtPair (absPair (z)) * steps) / steps;
    const DoublePair squared = r * r;
    // -(r r) where z < 0: the sign bit flipped
    MaskPair bits;
    std::memcpy (&bits, &squared, sizeof bits);
    bits ^= (z < DoublePair {}) & MaskPair { INT64_MIN, INT64_MIN };
    DoublePair y;
    std::memcpy (&y, &bits, sizeof y);
    return y;
}

/** std::max (a, b) in each lane: b where a < b, else a. */
inline DoublePair maxPair (DoublePair a, DoublePair b) noexcept
{
    return selectPair (a < b, b, a);
}

/** Bit 0 set where lane 0 of a is not 0 (NaN included), bit 1 for lane 1. */
inline int nonzeroLanes (DoublePair a) noexcept
{
#if HALLWICK_ECHO_SSE2
    return _mm_movemask_pd (_mm_cmpneq_pd (a, _mm_setzero_pd()));
#else
    return (a[0] != 0.0 ? 1 : 0) | (a[1] != 0.0 ? 2 : 0);
#endif
}

/** nonzeroLanes of any of five pairs: the lanes where at least one of them is not 0. */
inline int nonzeroLanes (DoublePair a, DoublePair b, DoublePair c, DoublePair d, DoublePair e) noexcept
{
#if HALLWICK_ECHO_SSE2
    const __m128d zero = _mm_setzero_pd();
    const __m128d any = _mm_or_pd (_mm_or_pd (_mm_or_pd (_mm_cmpneq_pd (a, zero), _mm_cmpneq_pd (b, zero)),
                                              _mm_or_pd (_mm_cmpneq_pd (c, zero), _mm_cmpneq_pd (d, zero))),
                                   _mm_cmpneq_pd (e, zero));
    return _mm_movemask_pd (any);
#else
    return nonzeroLanes (a) | nonzeroLanes (b) | nonzeroLanes (c) | nonzeroLanes (d) | nonzeroLanes (e);
#endif
}

/** True when two doubles have the same bits: a key comparison for values computed from them (NaN included). */
inline bool sameBits (double a, double b) noexcept
{
    uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

/** The clock's ticks per sample, cr / ratio / fs, recomputed only when the ratio or a rate changed. */
inline double ticksPerSample (const VoiceEnvironment& env, EchoVoice& v) noexcept
{
    ClockVoiceState& st = v.clockStage;
    if (st.voiceClockRatio != st.tickRatio || ! sameBits (env.constants.sampleRate, st.tickSampleRate)
        || ! sameBits (env.constants.characterRate, st.tickCharacterRate))
    {
        st.tickRatio = st.voiceClockRatio;
        st.tickSampleRate = env.constants.sampleRate;
        st.tickCharacterRate = env.constants.characterRate;
        st.ticksPerSample =
            env.constants.characterRate / static_cast<double> (st.voiceClockRatio) / env.constants.sampleRate;
    }
    return st.ticksPerSample;
}

/** The read target in ticks of a delay in samples: max (8, round (delay / fs x cr / ratio) - 2). The delay
    moves only at the control steps, so the value is kept until it or the clock changes. */
inline double targetTicks (const VoiceEnvironment& env, ClockVoiceState& st, double delay) noexcept
{
    if (! sameBits (delay, st.targetDelay) || env.control.clockRatio != st.targetClockRatio
        || ! sameBits (env.constants.sampleRate, st.targetSampleRate)
        || ! sameBits (env.constants.characterRate, st.targetCharacterRate))
    {
        st.targetDelay = delay;
        st.targetClockRatio = env.control.clockRatio;
        st.targetSampleRate = env.constants.sampleRate;
        st.targetCharacterRate = env.constants.characterRate;
        const double d = delay > 0.0 ? delay : 0.0; // fmax (0, delay): NaN counts as 0
        st.targetTicks = std::max (8.0,
                                   roundNonNegative (d / env.constants.sampleRate * env.constants.characterRate
                                                     / static_cast<double> (env.control.clockRatio))
                                       - 2.0);
    }
    return st.targetTicks;
}

/** The jitter noise's cells, hashed anew when the position left them or the seed changed. */
[[gnu::noinline, gnu::cold]] void refillJitterCells (ClockVoiceState& st, int64_t cell, uint32_t seed) noexcept
{
    st.jitterCell = cell;
    st.jitterSeed = seed;
    st.jitterLeft =
        static_cast<double> (valueNoiseHash (static_cast<uint32_t> (static_cast<uint64_t> (cell)), seed) >> 8)
        * (1.0 / 16777216.0);
    st.jitterRight =
        static_cast<double> (valueNoiseHash (static_cast<uint32_t> (static_cast<uint64_t> (cell + 1)), seed) >> 8)
        * (1.0 / 16777216.0);
}

inline double jitterNoise (ClockVoiceState& st, double t, uint32_t seed) noexcept
{
    // The noise changes its cell only every 1.25 s: the two cell values are kept until it does.
    if (! (t >= 0.0 && t < 4.0e15))
        return valueNoise (t, seed, 0);
    const int64_t cell = static_cast<int64_t> (t);
    if (cell != st.jitterCell || seed != st.jitterSeed)
        refillJitterCells (st, cell, seed);
    const double f = t - static_cast<double> (cell);
    return st.jitterLeft + (st.jitterRight - st.jitterLeft) * f * f * (3.0 - 2.0 * f);
}

void setSection (SvfState& s, double g, double k) noexcept
{
    s.k = k;
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
}

/** The step decision of the semitone-stepped tracking (every 25 ms or sixty-fourth note): the speed towards
    the target d as a whole number of semitones, or a settling offset. Returns false when the position rests. */
[[gnu::noinline]] bool decideClockStep (const VoiceEnvironment& env, ClockVoiceState& st, double d, double tps) noexcept
{
    const double fs = env.constants.sampleRate;
    bool moves = true;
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
    const double interval = std::round (std::min (0.025 * fs, 60.0 / env.transport.bpm * fs / 16.0));
    st.clockNextStep = env.transport.sampleCounter + static_cast<int64_t> (std::max (16.0, interval));
    return moves;
}

/** The semitone-stepped read position: moves towards the followed target d at speeds of whole semitones,
    decided every 25 ms or sixty-fourth note, and never strays more than 2 % from d. Returns the delay read. */
inline double trackClockPosition (const VoiceEnvironment& env, ClockVoiceState& st, double d, double tps) noexcept
{
    bool moves = true;
    if (st.clockPosition < 0.0)
    {
        st.clockLastTarget = st.clockPosition = d;
        st.clockStepOffset = 0.0;
        st.clockNextStep = env.transport.sampleCounter;
    }
    else if (env.transport.sampleCounter >= st.clockNextStep)
    {
        moves = decideClockStep (env, st, d, tps);
    }

    double p = st.clockPosition;
    if (moves)
    {
        st.clockStepRate =
            flushTiny (st.clockStepRate + (st.clockStepOffset - st.clockStepRate) * env.glide.clockRateCoef);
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

inline ClockGlitchStep glitchStepOf (const EchoVoice& v) noexcept
{
    ClockGlitchStep g;
    g.active = v.glitchActive;
    g.step = v.glitch.subEventIndex;
    g.scale = v.glitch.glitchScale;
    return g;
}

/** The gate's values of the current drive; recomputed only when the smoothed drive moved. */
void updateGateValues (const VoiceEnvironment& env, ClockVoiceState& st) noexcept
{
    if (env.control.drive.driveSmoothedDb == st.gateDriveDb)
        return;
    st.gateDriveDb = env.control.drive.driveSmoothedDb;
    st.gateThreshold = std::pow (10.0, (env.control.drive.driveSmoothedDb - 46.0) / 20.0);
    st.gateExponent = std::min (env.control.drive.driveSmoothedDb / 6.0, 1.0) / 3.0;
}
} // namespace

ClockGlitchStep clockGlitchStep (const EchoVoice& v) noexcept
{
    return glitchStepOf (v);
}

double quantiseSquareRoot (double z, double steps) noexcept
{
    return quantiseRoot (z, steps);
}

DoublePair quantiseSquareRootPair (DoublePair z, double steps) noexcept
{
    return quantiseRootPair (z, steps);
}

double clockJitterNoise (ClockVoiceState& st, double t, uint32_t seed) noexcept
{
    return jitterNoise (st, t, seed);
}

namespace
{
/** The end of clockTick: advances the phase by the ticks per sample, jittered (and halved while bouncing). */
inline bool advanceClock (const VoiceEnvironment& env, EchoVoice& v, double jitter) noexcept
{
    double step = ticksPerSample (env, v) * (1.0 + jitter);
    if (v.bounceHalfSpeed > 0)
        step *= 0.5;

    double phase = v.clockStage.clockPhase + step;
    bool tick = false;
    if (phase >= 1.0)
    {
        phase -= 1.0;
        if (! (phase < 1.0)) // a non-finite phase restarts the clock
            phase = 0.0;
        tick = true;
    }
    else if (! (phase >= 0.0))
    {
        phase = 0.0;
    }
    v.clockStage.clockPhase = phase;
    return tick;
}

/** The wear jitter of the clock from its noise at the jitter position. */
inline double clockJitter (double noise, const VoiceSampleContext& s) noexcept
{
    const double w = s.wearHalf;
    return (noise - 0.5) * 0.024 * w * w * (1.0 - s.freeze);
}

/** clockTick when the jitter noise left its kept cells (or its position is out of their range). */
[[gnu::noinline]] bool clockTickInNewCell (const VoiceEnvironment& env, EchoVoice& v, const VoiceSampleContext& s,
                                           double t, uint32_t seed) noexcept
{
    return advanceClock (env, v, clockJitter (jitterNoise (v.clockStage, t, seed), s));
}
} // namespace

bool clockTick (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s) noexcept
{
    ClockVoiceState& st = v.clockStage;
    // A voice that fell silent has forgotten where it read: the next sound starts at its target.
    if (v.presence == 0.0)
        st.clockPosition = -1.0;

    double jitter = 0.0;
    if (s.wearHalf > 0.0)
    {
        const double t = static_cast<double> (env.transport.sampleCounter) / env.constants.sampleRate * 0.8;
        const uint32_t seed = 49420u + static_cast<uint32_t> (v.index);
        // the noise of the kept cells (jitterNoise without its refill)
        if (! (t >= 0.0 && t < 4.0e15) || static_cast<int64_t> (t) != st.jitterCell || seed != st.jitterSeed)
            return clockTickInNewCell (env, v, s, t, seed);
        const double f = t - static_cast<double> (st.jitterCell);
        jitter = clockJitter (st.jitterLeft + (st.jitterRight - st.jitterLeft) * f * f * (3.0 - 2.0 * f), s);
    }
    return advanceClock (env, v, jitter);
}

namespace
{
/** The backwards sweep of a reversed voice at a tick: two taps sweeping through a window behind the read
    point, advanced once per tick; returns the held pair x blended with it by r. */
[[gnu::noinline]] DoublePair blendReversed (EchoVoice& v, DoublePair x, double r, double d) noexcept
{
    const ClockVoiceState& st = v.clockStage;
    const DelayRing& left = v.channels[0].clockRing;
    const DelayRing& right = v.channels[1].clockRing;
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
    const DoublePair a = readClockRingPair (left, st.clockCount[0], right, st.clockCount[1], v.clockMask, tapA);
    const DoublePair b = readClockRingPair (left, st.clockCount[0], right, st.clockCount[1], v.clockMask, tapB);
    const DoublePair reversed = gA * a + (1.0 - gA) * b;
    double next = p + 2.0 / len;
    if (next >= 1.0)
        next -= std::floor (next);
    if (! (next >= 0.0 && next < 1.0))
        next = 0.0;
    rr.phase = next;
    if (next < p || (p < 0.5 && next >= 0.5))
        rr.window = defaultWindow;
    return x + (reversed - x) * r;
}

/** A stepping glitch's quantisation of the held pair to its scale. */
[[gnu::noinline]] DoublePair quantiseToGlitch (DoublePair held, const ClockGlitchStep& glitch) noexcept
{
    const int bits = glitch.step == 1 ? 7 : (glitch.step == 2 ? 5 : 4);
    const double q = static_cast<double> (1 << (bits - 1)) / glitch.scale;
    return makePair (std::round (held[0] * q) / q, std::round (held[1] * q) / q);
}

/** A glitch that steps the clock: advances its divided phase; true when it ticks. */
[[gnu::noinline]] bool stepGlitchClock (EchoVoice& v, const ClockGlitchStep& glitch, double tps) noexcept
{
    const int shift = std::min (glitch.step, 30);
    double& phase = v.glitch.glitchClockPhase;
    phase += tps / static_cast<double> (int32_t { 1 } << shift);
    const bool tick = phase >= 1.0;
    if (tick)
        phase -= 1.0;
    if (! (phase >= 0.0 && phase < 1.0))
        phase = 0.0;
    return tick;
}

/** The CLOCK read stage (readClock, readClockStage). */
[[gnu::always_inline]] inline StereoSample runClockStage (const VoiceEnvironment& env, EchoVoice& v,
                                                          const VoiceReadInputs& in,
                                                          const ClockGlitchStep& glitch) noexcept
{
    ClockVoiceState& st = v.clockStage;

    // 1-2: the target in ticks, followed
    const double target = targetTicks (env, st, in.delay);
    const double followed = v.inMotion ? v.motionFollower.follow (target) : slewFollow (v.clockFollower, target);

    // 3: semitone-stepped tracking
    const double tps = ticksPerSample (env, v);
    const double d = trackClockPosition (env, st, followed, tps);

    // 4: ticks (a glitch divides the clock by 2^step)
    const bool stepping = glitch.active && glitch.step > 0;
    bool tick = in.clockTick;
    double phase = st.clockPhase;
    if (stepping)
    {
        tick = stepGlitchClock (v, glitch, tps);
        phase = v.glitch.glitchClockPhase;
    }
    else if (glitch.active)
    {
        v.glitch.glitchClockPhase = st.clockPhase;
    }

    // 5: read and hold on a tick (blended with the backwards sweep while reversed)
    if (tick)
    {
        DoublePair held = readClockRingPair (v.channels[0].clockRing, st.clockCount[0], v.channels[1].clockRing,
                                             st.clockCount[1], v.clockMask, d - 1.0);
        if (in.reverse > 1.0e-4)
            held = blendReversed (v, held, in.reverse, d);
        if (stepping && glitch.scale > 0.0 && std::isfinite (glitch.scale))
            held = quantiseToGlitch (held, glitch);
        storePair (st.previousHeldSample, loadPair (st.heldSample));
        storePair (st.heldSample, held);
    }

    // 6: the write drive: short clock delays are driven harder (only a written tick uses it)
    const bool driven = env.control.drive.driveSmoothedDb > 0.0;
    if (driven && in.clockTick)
    {
        const double ms =
            std::max (1.0, static_cast<double> (st.voiceClockRatio) * d / env.constants.characterRate * 1000.0);
        st.clockDrive = std::clamp (std::sqrt (250.0 / ms), 0.5, 3.0) * env.control.drive.driveGain;
    }

    // 7: hold (blended with the interpolation) and the read low-passes
    const double m = stepping ? 1.0 : st.clockBlend;
    const DoublePair previous = loadPair (st.previousHeldSample);
    const DoublePair held = loadPair (st.heldSample);
    const DoublePair a = previous + (held - previous) * phase;
    const DoublePair b = a + (held - a) * m;
    DoublePair out = tickSvfPair (st.clockReadLow2, tickSvfPair (st.clockReadLow1, b));

    // 8: the drive's gate
    if (driven && ! glitch.active)
    {
        updateGateValues (env, st);
        ClockGateCoefficients c;
        c.attack = env.glide.gateAttack;
        c.release = env.glide.gateRelease;
        c.gainAttack = env.glide.gateGainAttack;
        c.threshold = st.gateThreshold;
        c.exponent = st.gateExponent;
        const double g = stepClockGate (st.gateEnv, st.gateGain, std::max (std::fabs (out[0]), std::fabs (out[1])), c);
        out *= g;
    }
    return { out[0], out[1] };
}

/** The quantiser's steps of the current wear, 2048 x 2^(-3 W^2); recomputed only when the wear moved. */
inline void updateQuantiserSteps (double wear, ClockVoiceState& st) noexcept
{
    if (wear == st.quantWear)
        return;
    const double w = 0.5 * wear;
    st.quantWear = wear;
    st.quantSteps = w > 0.0 ? 2048.0 * std::exp2 (-3.0 * w * w) : 2048.0;
}

/** The write drive and the square-root quantiser of a nonzero tick sample z (which the drive changes). */
inline double driveAndQuantise (const DriveState& driveState, double wear, ClockVoiceState& st, double& z) noexcept
{
    if (driveState.driveSmoothedDb > 0.0)
    {
        const double drive = st.clockDrive;
        const double driven = (fastTanh (z * drive + driveBias) - tanhOfDriveBias) / (drive * driveSlope);
        z += (driven - z) * std::min (driveState.driveSmoothedDb, 1.0);
    }
    updateQuantiserSteps (wear, st);
    return quantiseRoot (z, st.quantSteps);
}

/** driveAndQuantise in both lanes, neither of them 0. */
inline DoublePair driveAndQuantisePair (const DriveState& driveState, double wear, ClockVoiceState& st,
                                        DoublePair& z) noexcept
{
    if (driveState.driveSmoothedDb > 0.0)
    {
        const double drive = st.clockDrive;
        const DoublePair driven =
            (fastTanh (z * drive + splatPair (driveBias)) - splatPair (tanhOfDriveBias)) / (drive * driveSlope);
        z += (driven - z) * std::min (driveState.driveSmoothedDb, 1.0);
    }
    updateQuantiserSteps (wear, st);
    return quantiseRootPair (z, st.quantSteps);
}

/** The write low-passes of one channel, as writeClock steps them. Returns their output (0 when silent). */
inline double stepWriteLowPasses (ClockVoiceState& st, int ch, double x) noexcept
{
    SvfState low1 = ClockVoiceState::lane (st.clockWriteLow1, ch);
    SvfState low2 = ClockVoiceState::lane (st.clockWriteLow2, ch);
    // silence into settled filters stays exactly silence: a silent voice skips the arithmetic
    if (! (x != 0.0 || low1.ic1eq != 0.0 || low1.ic2eq != 0.0 || low2.ic1eq != 0.0 || low2.ic2eq != 0.0))
        return 0.0;
    const double z = tickSvf (low2, tickSvf (low1, x));
    ClockVoiceState::setLaneState (st.clockWriteLow1, ch, low1);
    ClockVoiceState::setLaneState (st.clockWriteLow2, ch, low2);
    return z;
}

/** The write low-passes of both channels when only one of them is silent: one lane at a time. */
[[gnu::noinline]] DoublePair stepWriteLowPassesByLane (ClockVoiceState& st, DoublePair x) noexcept
{
    const double left = stepWriteLowPasses (st, 0, x[0]);
    const double right = stepWriteLowPasses (st, 1, x[1]);
    return makePair (left, right);
}

/** Drive and quantiser when only one lane of z is nonzero: one lane at a time (z takes the driven values). */
[[gnu::noinline]] DoublePair driveAndQuantiseByLane (const DriveState& drive, double wear, ClockVoiceState& st,
                                                     DoublePair& z) noexcept
{
    double left = z[0], right = z[1];
    const double ql = left != 0.0 ? driveAndQuantise (drive, wear, st, left) : 0.0;
    const double qr = right != 0.0 ? driveAndQuantise (drive, wear, st, right) : 0.0;
    z = makePair (left, right);
    return makePair (ql, qr);
}

/** Print-through: in some blocks of 256 ticks the new sample q is pulled towards what the ring held there. */
[[gnu::noinline]] double printThrough (const EchoVoice& v, const DelayRing& ring, double q, double peak,
                                       double w) noexcept
{
    const uint32_t i = static_cast<uint32_t> (ring.writeIndex & ring.mask);
    const uint32_t seed = 131u * static_cast<uint32_t> (v.index) + 195936478u;
    const double u = hashUnit (seed ^ ((i / 256u) * 0x9e3779b1u));
    const double amount = 2.0 * w - 1.0;
    if (u < 0.015 * amount * amount)
    {
        const double old = ring.samples[i];
        const double shape = std::sin ((static_cast<double> (i % 256u) + 0.5) * pi / 256.0);
        q += std::clamp (shape * 0.45 * (old - q), -peak, peak);
    }
    return q;
}

/** The end of a written tick of one channel: print-through, the ring and its count. */
inline void writeClockTick (EchoVoice& v, int ch, double q, double w) noexcept
{
    ClockVoiceState& st = v.clockStage;
    DelayRing& ring = v.channels[ch].clockRing;
    if (w > 0.5 && ring.isAllocated())
        q = printThrough (v, ring, q, st.clockPeak[ch], w);
    ring.push (q);
    if (st.clockCount[ch] < ClockVoiceState::maxClockCount)
        ++st.clockCount[ch];
}
} // namespace

StereoSample readClockStage (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                             const VoiceReadInputs& in, const ClockGlitchStep& glitch) noexcept
{
    (void) s;
    return runClockStage (env, v, in, glitch);
}

StereoSample readClock (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                        const VoiceReadInputs& in) noexcept
{
    if (v.glitchActive)
        return readClockStage (v, env, s, in, glitchStepOf (v));
    // without a glitch only its inactivity matters: the stage without the glitch's branches
    return runClockStage (env, v, in, ClockGlitchStep {});
}

void writeClock (EchoVoice& v, const DriveState& drive, double wear, int channel, double x, bool tick) noexcept
{
    ClockVoiceState& st = v.clockStage;
    const int ch = channel != 0 ? 1 : 0;
    double z = stepWriteLowPasses (st, ch, x);
    if (! tick)
        return;

    // 1: drive, biased so that it saturates asymmetrically, scaled back to unity slope. Silence (z exactly 0,
    // as a silent voice writes) stays silence: the drive would only add the last bit of the rational tanh at
    // the bias (below 2e-16), which the quantiser rounds to 0 anyway.
    // 2: square-root quantiser, coarser with wear
    const double q = z != 0.0 ? driveAndQuantise (drive, wear, st, z) : 0.0;

    // 3: peak of what is written
    st.clockPeak[ch] = flushTiny (std::max (0.9995 * st.clockPeak[ch], std::fabs (z)));

    // 4-5: print-through and write
    writeClockTick (v, ch, q, 0.5 * wear);
}

void writeClockPair (EchoVoice& v, const DriveState& drive, double wear, DoublePair x, bool tick) noexcept
{
    ClockVoiceState& st = v.clockStage;
    SvfPair& low1 = st.clockWriteLow1;
    SvfPair& low2 = st.clockWriteLow2;
    const DoublePair zero {};

    // A lane whose input is 0 and whose filters have settled is silent: writeClock skips its arithmetic.
    int active = nonzeroLanes (x);
    if (active != 3)
        active = nonzeroLanes (x, low1.ic1eq, low1.ic2eq, low2.ic1eq, low2.ic2eq);
    DoublePair z = zero;
    if (active == 3)
        z = tickSvfPair (low2, tickSvfPair (low1, x));
    else if (active != 0)
        z = stepWriteLowPassesByLane (st, x);
    if (! tick)
        return;

    // drive and quantiser in the lanes that are not exactly 0 (as in writeClock); those write 0
    const int nonzero = nonzeroLanes (z);
    DoublePair q = zero;
    if (nonzero == 3)
        q = driveAndQuantisePair (drive, wear, st, z);
    else if (nonzero != 0)
        q = driveAndQuantiseByLane (drive, wear, st, z);

    storePair (st.clockPeak, flushedPair (maxPair (0.9995 * loadPair (st.clockPeak), absPair (z))));

    DelayRing& left = v.channels[0].clockRing;
    DelayRing& right = v.channels[1].clockRing;
    const double w = 0.5 * wear;
    if (w > 0.5 || ! left.isAllocated() || ! right.isAllocated() || left.writeIndex != right.writeIndex
        || left.mask != right.mask)
    {
        writeClockTick (v, 0, q[0], w);
        writeClockTick (v, 1, q[1], w);
        return;
    }
    // both rings at once: what push stores (magnitudes below 1e-20 as 0), at their shared write position
    const DoublePair stored = flushedPair (q);
    const int32_t i = left.writeIndex & left.mask;
    left.samples[static_cast<size_t> (i)] = static_cast<float> (stored[0]);
    right.samples[static_cast<size_t> (i)] = static_cast<float> (stored[1]);
    left.writeIndex = right.writeIndex = (left.writeIndex + 1) & left.mask;
    for (int ch = 0; ch < 2; ++ch)
        if (st.clockCount[ch] < ClockVoiceState::maxClockCount)
            ++st.clockCount[ch];
}

void writeClockSilence (EchoVoice& v, bool tick) noexcept
{
    if (! tick)
        return;
    ClockVoiceState& st = v.clockStage;
    for (int ch = 0; ch < 2; ++ch)
    {
        v.channels[ch].clockRing.push (0.0);
        if (st.clockCount[ch] < ClockVoiceState::maxClockCount)
            ++st.clockCount[ch];
    }
}

void setClockFilters (ClockVoiceState& st, const EchoConstants& k, int clockRatio, double wear, bool smooth) noexcept
{
    const double fs = k.sampleRate;
    const double w = 0.5 * wear;

    const double target = std::log (k.characterRate * 0.42 / static_cast<double> (std::max (1, clockRatio)))
        - wearFilterDarkening * w * w;
    if (smooth && std::isfinite (st.clockFilterLogFreq))
        st.clockFilterLogFreq += (target - st.clockFilterLogFreq) * k.filterSmoothFast;
    else
        st.clockFilterLogFreq = target;

    const double f = std::clamp (std::exp (st.clockFilterLogFreq), 5.0, 0.49 * fs);
    // once the glide has arrived the frequency stays put, and so do the coefficients
    if (f / fs == st.filterRatio)
        return;
    st.filterRatio = f / fs;
    const double g = std::tan (pi * f / fs);
    SvfState first, second;
    setSection (first, g, butterworthK1);
    setSection (second, g, butterworthK2);
    st.clockWriteLow1.setBoth (first);
    st.clockWriteLow2.setBoth (second);
    st.clockReadLow1.setBoth (first);
    st.clockReadLow2.setBoth (second);
}
} // namespace kesh::echo
