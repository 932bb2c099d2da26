// Scene coupling: collision timing, kicks, wall throws, BOUNCE countdowns, index safety and the ball's band.
#include "EchoRenderHelpers.h"

#include "echo/CollisionTiming.h"
#include "echo/SceneCoupling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace echotest;
using namespace kesh::echo;
using kesh::SceneEvent;

namespace
{
// Used only by bandPower's window and its single-bin transform.
constexpr double pi = 3.14159265358979323846;

// Builds a collision between voices a and b. Every field not set here keeps SceneEvent's default.
SceneEvent collision (int a, int b, float strength)
{
    SceneEvent ev;
    ev.kind = SceneEvent::collision;
    ev.a = a;
    ev.b = b;
    ev.strength = strength;
    return ev;
}

// Builds a wall bounce of voice a. The cases below treat wall 0 as a throw of the pan to -1, wall
// 1 as a throw to +1, and wall 2 as a kick alone.
SceneEvent wallHit (int a, int wall, float strength)
{
    SceneEvent ev;
    ev.kind = SceneEvent::wallBounce;
    ev.a = a;
    ev.wall = wall;
    ev.strength = strength;
    return ev;
}

/** Everything a scene event may write on a voice. */
struct Touched
{
    // Every voice field that handleSceneEvent may write, gathered so that one comparison can show
    // that a voice was left alone.
    double kickVelocity, pan, panKick;
    int32_t bounceHalfSpeed, bounceSwap, forcedJumps;
    bool retrigger, glitchActive;

    // Snapshot of a voice's event-driven fields, taken before and after an event.
    static Touched of (const EchoVoice& v)
    {
        return { v.kickVelocity, v.pan,         v.panKick,   v.bounceHalfSpeed,
                 v.bounceSwap,   v.forcedJumps, v.retrigger, v.glitchActive };
    }
    // Exact equality with no tolerance, since a voice that no event should reach must keep its
    // values unchanged.
    bool operator== (const Touched& o) const
    {
        return kickVelocity == o.kickVelocity && pan == o.pan && panKick == o.panKick
            && bounceHalfSpeed == o.bounceHalfSpeed && bounceSwap == o.bounceSwap && forcedJumps == o.forcedJumps
            && retrigger == o.retrigger && glitchActive == o.glitchActive;
    }
};
} // namespace

//==============================================================================
TEST (CollisionTiming, OnsetAndEndFollowTheBeatGridOfTheStrength)
{
    struct Case
    {
        double beat, strength, onset, end;
    };
    // Each row gives the event's beat and strength, then the expected onset and end. A negative or
    // NaN strength gives the same beats as 0, and 7 gives those of 1. Onsets fall on eighth beats
    // for strength 0 (10.3 gives 10.375) and on half beats for 0.5 and 1 (10.3 gives 10.5).
    const Case cases[] = {
        { 10.3, 0.0, 10.375, 11.25 },
        { 10.3, 0.5, 10.5, 12.0 },
        { 10.3, 1.0, 10.5, 14.0 },
        { 10.3, -3.0, 10.375, 11.25 },
        { 10.3, 7.0, 10.5, 14.0 }, // strengths clamped to 0..1
        { 10.3, std::numeric_limits<double>::quiet_NaN(), 10.375, 11.25 },
        { -1.7, 0.0, -1.625, -0.75 }, // before the song starts: the same grids
        { -0.05, 1.0, 0.125, 4.0 },   // a hard hit just before the start
        { 0.0, 0.0, 0.125, 1.0 },
    };
    for (const Case& c : cases)
    {
        // The beat and strength are streamed so that a failing row can be identified.
        EXPECT_DOUBLE_EQ (glitchOnsetBeat (c.beat, c.strength), c.onset) << c.beat << " / " << c.strength;
        const double end = respawnBeat (c.beat, c.strength);
        EXPECT_DOUBLE_EQ (end, c.end) << c.beat << " / " << c.strength;
    }
    // Never sooner than 0.6 x 4^t beats, never within a quarter beat of the onset, on its grid.
    for (double beat = -8.0; beat < 8.0; beat += 0.0371)
        for (double t = 0.0; t <= 1.0; t += 0.125)
        {
            const double end = respawnBeat (beat, t);
            // The lower bound 4^t grows from 1 beat at t = 0 to 4 beats at t = 1.
            const double f = std::exp2 (2.0 * t);
            // The 1e-12 slack absorbs rounding in beat arithmetic that is exact on paper.
            EXPECT_GE (end - beat, 0.6 * f - 1e-12);
            EXPECT_GE (end, glitchOnsetBeat (beat, t) + 0.25 - 1e-12);
            // The end lies on whole beats once 4^t reaches 2, which is t ≥ 0.5, and on quarter
            // beats below that. For example, t = 0.375 gives f ≈ 1.68 and a quarter-beat grid.
            const double grid = f >= 2.0 ? 1.0 : 0.25;
            EXPECT_DOUBLE_EQ (std::round (end / grid) * grid, end);
        }
}

TEST (SceneCoupling, BounceSetsTheCountdownsOfItsStrength)
{
    struct Case
    {
        float strength;
        int32_t halfSpeed, swap, jumps;
    };
    // The countdowns rise linearly with strength: halfSpeed = 1500 + 3000 s and swap = 6000 + 6000
    // s. For example, s = 0.7 gives 3600 and 10200. Forced jumps are 1 at strengths 0 and 0.5 and
    // 2 at 0.7 and 1.
    const Case cases[] = {
        { 1.0f, 4500, 12000, 2 }, { 0.5f, 3000, 9000, 1 }, { 0.0f, 1500, 6000, 1 }, { 0.7f, 3600, 10200, 2 }
    };
    for (const Case& c : cases)
    {
        // Each case uses a fresh engine, so countdowns from the previous case cannot carry over.
        auto e = makeEngine (48000.0);
        e->setTransport (120.0, 0.0, false);
        // Collide 1 is BOUNCE; only in that mode does a collision set the countdowns.
        e->setParameter (paramCollide, 1.0f);
        e->handleSceneEvent (collision (2, 5, c.strength));
        for (int k : { 2, 5 })
        {
            const EchoVoice& v = e->voices[k];
            EXPECT_EQ (v.bounceHalfSpeed, c.halfSpeed);
            EXPECT_EQ (v.bounceSwap, c.swap);
            EXPECT_EQ (v.forcedJumps, c.jumps);
            EXPECT_TRUE (v.retrigger);
        }
        // Voice 0 took no part in the event, so its countdown stays at zero.
        EXPECT_EQ (e->voices[0].bounceHalfSpeed, 0);
    }
}

TEST (SceneCoupling, ACollisionKicksTheTwoEchoTimesApartAndTheSpringBringsThemBack)
{
    constexpr double rate = 48000.0;
    auto e = makeEngine (rate);
    // Collide OFF leaves only the kick, with no bounce countdowns to disturb the offsets.
    e->setParameter (paramCollide, 0.0f);
    const EngineObject objs[2] = { object (0, 0.3, 0.5), object (1, 0.6, 0.5) };
    e->setObjects (objs, 2);
    // 4800 samples, a tenth of a second, let the two voices settle before the kick.
    render (*e, silence (4800));

    e->handleSceneEvent (collision (0, 1, 1.0f));
    double peakA = 0.0, peakB = 0.0;
    size_t atA = 0, atB = 0;
    // One-sample blocks, so each voice's kickOffset can be read after every sample.
    std::vector<float> l (1, 0.0f), r (1, 0.0f);
    for (size_t i = 0; i < static_cast<size_t> (0.5 * rate); ++i)
    {
        e->process (l.data(), r.data(), 1);
        // The first voice of a collision is pushed positive and the second negative, so one peak
        // is tracked upward and the other downward.
        if (e->voices[0].kickOffset > peakA)
        {
            peakA = e->voices[0].kickOffset;
            atA = i;
        }
        if (e->voices[1].kickOffset < peakB)
        {
            peakB = e->voices[1].kickOffset;
            atB = i;
        }
    }
    // The peaks are expected to mirror each other at ±834 within 8, both reached about 0.077 s
    // after the kick.
    EXPECT_NEAR (peakA, 834.0, 8.0);
    EXPECT_NEAR (peakB, -834.0, 8.0);
    EXPECT_NEAR (static_cast<double> (atA) / rate, 0.077, 0.002);
    EXPECT_NEAR (static_cast<double> (atB) / rate, 0.077, 0.002);

    // Four more seconds of silence for the spring to damp the offset back to rest.
    render (*e, silence (static_cast<size_t> (4.0 * rate)));
    EXPECT_NEAR (e->voices[0].kickOffset, 0.0, 0.5) << "the spring comes to rest";
}

TEST (SceneCoupling, EventsDoOnlyWhatTheirValidIndexesAllow)
{
    struct Case
    {
        SceneEvent event;
        int collide; // 0 OFF, 1 BOUNCE
        bool flyBy;
        int touched;      // the one voice that may change, -1 none
        double kick, pan; // its expected kick velocity and pan
    };
    // The expected kicks are 0.5 × strength for a collision (0.4 gives 0.2) and 0.125 for a wall
    // hit at strength 1. Each event carries one index that is out of range, and only that side is
    // dropped while the valid voice is still kicked. A voice index of 8 or 9 touches no voice. The
    // last wall case sets pan mode CENTER, so only the kick lands.
    const Case cases[] = {
        { collision (3, 12, 1.0f), 1, true, 3, 0.5, 0.0 },  { collision (-7, 4, 1.0f), 1, true, 4, -0.5, 0.0 },
        { collision (8, -1, 1.0f), 1, true, -1, 0.0, 0.0 }, { collision (2, 2000000000, 0.4f), 0, true, 2, 0.2, 0.0 },
        { wallHit (6, 0, 1.0f), 0, true, 6, 0.125, -1.0 },  { wallHit (6, 1, 1.0f), 0, true, 6, 0.125, 1.0 },
        { wallHit (6, 2, 1.0f), 0, true, 6, 0.125, 0.0 },  // the bottom wall only kicks
        { wallHit (6, 0, 1.0f), 0, false, 6, 0.125, 0.0 }, // CENTER: no pan throw
        { wallHit (9, 0, 1.0f), 0, true, -1, 0.0, 0.0 },    { wallHit (-1, 1, 1.0f), 0, true, -1, 0.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        auto e = makeEngine (48000.0);
        e->setParameter (paramCollide, static_cast<float> (c.collide));
        // Pan 0 is the fly-by mode that lets wall hits throw the pan; 1 is CENTER.
        e->setParameter (paramPan, c.flyBy ? 0.0f : 1.0f);
        // Every voice is snapshotted, so any stray write to an uninvolved voice is caught.
        Touched before[EchoEngine::numVoices];
        for (int k = 0; k < EchoEngine::numVoices; ++k)
            before[k] = Touched::of (e->voices[k]);

        e->handleSceneEvent (c.event);
        for (int k = 0; k < EchoEngine::numVoices; ++k)
        {
            if (k == c.touched)
            {
                EXPECT_NEAR (e->voices[k].kickVelocity, c.kick, 1e-7);
                EXPECT_DOUBLE_EQ (e->voices[k].pan, c.pan);
                // A bounce countdown may appear only under BOUNCE and only for a collision; wall
                // hits never set one.
                EXPECT_EQ (e->voices[k].bounceHalfSpeed > 0, c.collide == 1 && c.event.kind == SceneEvent::collision);
            }
            else
            {
                EXPECT_TRUE (Touched::of (e->voices[k]) == before[k]) << "voice " << k << " must not change";
            }
        }
    }

    // Kicks add up but stay within half a sample per sample; other kinds change nothing.
    auto e = makeEngine (48000.0);
    e->setParameter (paramCollide, 0.0f);
    // Five full-strength collisions would add up to 2.5, but the kick velocity is held at ±0.5,
    // half a sample per sample.
    for (int i = 0; i < 5; ++i)
        e->handleSceneEvent (collision (1, 0, 1.0f));
    EXPECT_DOUBLE_EQ (e->voices[1].kickVelocity, 0.5);
    EXPECT_DOUBLE_EQ (e->voices[0].kickVelocity, -0.5);
    // A collision changed to objectAction must be ignored by the coupling.
    SceneEvent menu = collision (4, 5, 1.0f);
    menu.kind = SceneEvent::objectAction;
    e->handleSceneEvent (menu);
    EXPECT_EQ (e->voices[4].kickVelocity, 0.0);
    // A NaN strength must leave the kick unchanged rather than spread NaN into the voice.
    SceneEvent nan = collision (4, 5, std::numeric_limits<float>::quiet_NaN());
    e->handleSceneEvent (nan);
    EXPECT_EQ (e->voices[4].kickVelocity, 0.0);
}

//==============================================================================
// The ball's band, measured on noise: the engine's response relative to its level in the middle of the band
// follows a second-order high-pass at the low edge and a second-order low-pass at the high edge (Q 0.6).
namespace
{
/** Averaged power of v around frequency hz (a few neighbouring bins of Hann-windowed segments). */
double bandPower (const std::vector<float>& v, size_t from, double hz, double rate)
{
    // 4096-point segments. At 48 kHz each bin is about 11.7 Hz wide.
    constexpr size_t n = 4096;
    double sum = 0.0;
    // The nearest bin to hz. For example, 1000 Hz gives round(85.33) = 85.
    const double centre = std::round (hz * n / rate);
    // Only whole segments from `from` onward are read; a partial tail is dropped.
    for (size_t at = from; at + n <= v.size(); at += n)
        for (double bin = centre - 3.0; bin <= centre + 3.0; bin += 1.0)
        {
            // Bin 0 (DC) and negative bins are skipped, so low probes average fewer bins.
            if (bin < 1.0)
                continue;
            std::complex<double> acc = 0.0;
            const double w = 2.0 * pi * bin / n;
            for (size_t i = 0; i < n; ++i)
            {
                // The Hann window keeps leakage from far bins out of the sum.
                const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / n);
                // A direct single-bin DFT. Only seven bins per segment are needed, so no FFT is
                // used.
                acc += hann * v[at + i] * std::polar (1.0, -w * static_cast<double> (i));
            }
            sum += std::norm (acc);
        }
    return sum;
}

/** Magnitude of the analogue band: high-pass at lo and low-pass at hi, both of Q 0.6. */
double analogueBand (double f, double lo, double hi)
{
    constexpr double q = 0.6;
    const double a = f / lo, b = f / hi;
    // The high-pass magnitude a²/√((1−a²)² + (a/q)²). At f = lo, a = 1, so it gives q = 0.6, about
    // −4.4 dB.
    const double hp = a * a / std::sqrt ((1.0 - a * a) * (1.0 - a * a) + (a / q) * (a / q));
    // The matching low-pass magnitude, which is also 0.6 at f = hi.
    const double lp = 1.0 / std::sqrt ((1.0 - b * b) * (1.0 - b * b) + (b / q) * (b / q));
    return hp * lp;
}

/** The analogue band's magnitude averaged in power over the bins that bandPower reads. */
double expectedBand (double hz, double lo, double hi, double rate)
{
    constexpr double n = 4096.0;
    const double centre = std::round (hz * n / rate);
    double sum = 0.0;
    int count = 0;
    for (double bin = centre - 3.0; bin <= centre + 3.0; bin += 1.0)
        if (bin >= 1.0)
        {
            // bin × rate / n turns the bin back into Hz. Squaring averages in power, as bandPower
            // does.
            const double m = analogueBand (bin * rate / n, lo, hi);
            sum += m * m;
            ++count;
        }
    // When every bin is below 1 and skipped, count is zero and the result is NaN.
    return std::sqrt (sum / count);
}
} // namespace

TEST (SceneCoupling, TheBallsWidthSetsItsBandOnNoise)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        double width, lo, hi;
        std::vector<double> probes;
    };
    // The bands of widths 0 and 0.5 both centre on about 1 kHz, for example √(707.1 × 1414.2) ≈
    // 1000. Width 0.96 spans 5 Hz to 0.49 of the rate.
    const Case cases[] = {
        { 0.0, 707.1, 1414.2, { 250.0, 500.0, 707.1, 1414.2, 2800.0 } },
        { 0.5, 148.7, 6727.2, { 50.0, 148.7, 400.0, 3000.0, 6727.2, 10000.0 } },
        { 0.96, 5.0, 0.49 * rate, { 60.0, 300.0, 3000.0, 12000.0 } }, // w = 9.64 > 9.5: full band
    };
    for (const Case& c : cases)
    {
        auto e = makeEngine (rate);
        e->setParameter (paramWear, 0.0f);
        e->setParameter (paramDrive, 0.0f);
        e->setParameter (paramType1, 2.0f);                    // SPLICE: a plain read of the ring, no tape colour
        const EngineObject o = object (0, 0.05, 0.0, c.width); // level 0: a single pass, no repeats
        e->setObjects (&o, 1);
        // Four seconds of white noise at amplitude 0.05, quiet enough that the drive-free path
        // stays linear.
        const std::vector<float> in = whiteNoise (static_cast<size_t> (4.0 * rate), 0.05f);
        const Stereo out = render (*e, in);

        // The geometric centre of the band, with the top edge capped at 20 kHz. For width 0.96
        // this gives √(5 × 20000) ≈ 316 Hz.
        const double centre = std::sqrt (c.lo * std::min (c.hi, 20000.0));
        // Reading from sample 24000 skips the first half second. The output-to-input ratio cancels
        // the noise's own spectrum.
        const double ref = bandPower (out.left, 24000, centre, rate) / bandPower (in, 24000, centre, rate);
        const double refExpected = expectedBand (centre, c.lo, c.hi, rate);
        for (double f : c.probes)
        {
            // Measured gain in dB relative to the band centre, compared with the analogue shape
            // normalised the same way, within 1.5 dB.
            const double measured =
                10.0 * std::log10 (bandPower (out.left, 24000, f, rate) / bandPower (in, 24000, f, rate) / ref);
            const double expected = db (expectedBand (f, c.lo, c.hi, rate) / refExpected);
            EXPECT_NEAR (measured, expected, 1.5) << "width " << c.width << " at " << f << " Hz";
        }
    }
}
