/*
 * Sets up the glitch burst of a voice that explodes in a collision. collisionGlitch limits the
 * strength and takes the body's onset and end beats from glitchOnsetBeat and respawnBeat, then
 * converts them to sample counts at the current tempo. It sizes the grain at a sixteenth of a beat
 * and sets glitchScale before findGrain, because findGrain reads both to place the grain in the
 * history rings and to measure its gain. It then sets the level fall, the ramps, the type's colour
 * and the grid-placed sub-events. Last, it copies the colour filters, updates the glitch filters,
 * raises the latches and publishes the voice's state.
 */
#include "echo/CollisionGlitch.h"

#include "echo/CollisionTiming.h"
#include "echo/EchoConstants.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceGlitchState.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
// Turns the decibel fall into a natural-log rate, because 10^(dB/20) equals exp(ln10 * dB / 20).
constexpr double ln10 = 2.302585092994046;

/** Nearest integer with halves to even, limited so that the conversion is always defined. */
int64_t rintClamped (double x) noexcept
{
    // NaN gives 0. The clamp keeps the value well inside int64_t, whose limit is about 9.2e18, so
    // the cast never overflows.
    if (std::isnan (x))
        return 0;
    return static_cast<int64_t> (std::nearbyint (std::clamp (x, -4.0e18, 4.0e18)));
}

// The same guard as rintClamped, but rounds down.
int64_t floorClamped (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    return static_cast<int64_t> (std::floor (std::clamp (x, -4.0e18, 4.0e18)));
}

// driveBase is the drive reached at full strength. The From/To pairs are the filters' start and
// end frequencies. Only the first subEventCount fractions of the body are read.
struct GlitchColour
{
    double driveBase, envelopeShape, highPassFrom, highPassTo, lowPassFrom, lowPassTo;
    int subEventCount;
    double subEventFractions[3];
};

// Indexed by glitchMode, which is the voice type clamped to 0..3.
constexpr GlitchColour colours[4] = {
    { 3.0, 1.0, 40.0, 300.0, 12000.0, 2500.0, 0, { 0.0, 0.0, 0.0 } },    // TAPE
    { 2.5, 1.0, 40.0, 600.0, 14000.0, 3500.0, 0, { 0.0, 0.0, 0.0 } },    // SPLICE
    { 2.5, 1.5, 40.0, 500.0, 16000.0, 4000.0, 3, { 0.2, 0.45, 0.7 } },   // CLOCK
    { 2.0, 1.0, 150.0, 2500.0, 12000.0, 7000.0, 2, { 0.25, 0.55, 0.0 } } // SHIMMER
};

/** The grain: the loudest sample of the voice's recent output (newest wins a tie), and the end index of the
    grain that starts a quarter grain before it. Also the grain's gain, which brings it to about the voice's
    recent loudness (+3 dB). */
void findGrain (EchoVoice& v, int32_t historyMask, double spb) noexcept
{
    GlitchVoiceState& g = v.glitch;
    const DelayRing& left = v.channels[0].historyRing;
    const DelayRing& right = v.channels[1].historyRing;
    const int32_t mask = historyMask;
    const int32_t newest = left.writeIndex; // one past the newest sample
    // If either ring is unallocated or its mask differs from the engine's, neither loop reads. The
    // grain then ends at the newest sample and its gain stays 1.
    const bool sized = ! left.samples.empty() && ! right.samples.empty() && left.mask == mask && right.mask == mask;

    int64_t age = 0;
    // Searches at most one beat back, leaving a grain plus 8 samples of room so that the grain
    // never wraps into the newest data. Example: at 120 bpm and 44.1 kHz, spb is 22050, and with
    // mask 65535 and grainLength 1378 the window is 22050.
    const int64_t window = std::min<int64_t> (static_cast<int64_t> (mask) - g.grainLength - 8, rintClamped (spb));
    if (sized && window >= 1)
    {
        float best = -1.0f;
        for (int64_t p = 0; p < window; ++p)
        {
            // p counts back from the newest sample. The mask wraps the index, so the ring length
            // is a power of two.
            const auto i = static_cast<size_t> ((newest - 1 - static_cast<int32_t> (p)) & mask);
            const float m = std::max (std::fabs (left.samples[i]), std::fabs (right.samples[i]));
            if (m > best)
            {
                best = m;
                age = p;
            }
        }
    }
    // grainEnd lands 3/4 of a grain after the peak, so the grain starts a quarter grain before it.
    // Example: with grainLength 1378 the grain ends 1033 samples after the peak. If the peak is
    // only 500 samples old, back becomes 0 and the grain ends at the newest sample.
    const int64_t back = std::max<int64_t> (0, age - (3 * g.grainLength) / 4 + 1);
    g.grainEnd = static_cast<int32_t> ((newest - back) & mask);

    // Grain gain from the limited grain's RMS.
    double sum = 0.0;
    const double scale = g.glitchScale;
    if (sized)
    {
        for (int64_t j = 0; j < g.grainLength; ++j)
        {
            const auto i = static_cast<size_t> ((g.grainEnd - g.grainLength + j) & mask);
            // Each sample is doubled and then clipped at plus or minus glitchScale, the voice's
            // recent peak, so the RMS is that of the limited grain.
            const double l = scale * std::clamp (2.0 * left.samples[i] / scale, -1.0, 1.0);
            const double r = scale * std::clamp (2.0 * right.samples[i] / scale, -1.0, 1.0);
            sum += (l * l + r * r) * 0.5;
        }
    }
    const double rms = std::sqrt (sum / static_cast<double> (std::max<int64_t> (1, g.grainLength)));
    // 1.4125 is +3 dB. The gain is capped at 1, so the grain is never boosted, and a near-silent
    // grain keeps a gain of 1.
    g.grainGain = rms <= 1.0e-9 ? 1.0 : std::min (1.0, std::sqrt (v.outputMeanSquare) * 1.4125 / rms);
}
} // namespace

void collisionGlitch (EchoVoice& v, const VoiceControl& control, double strength, const VoiceEnvironment& env) noexcept
{
    if (! control.active || v.glitchActive || v.exploded || v.presence < 0.5)
        return;

    GlitchVoiceState& g = v.glitch;
    g.resetRecord();
    ++g.explosionCount;

    const double fs = env.constants.sampleRate;
    // Samples per beat. Example: 120 bpm at 48 kHz gives 24000.
    const double spb = 60.0 / env.transport.bpm * fs;
    const double beat = env.transport.beatAt (fs);
    const double t = std::isnan (strength) ? 0.0 : std::clamp (strength, 0.0, 1.0);

    v.glitchActive = true;
    v.glitchAge = 0;
    g.glitchStrength = t;
    g.glitchMode = std::clamp (v.type, 0, 3);

    // Timing, in samples after the collision.
    const double end = respawnBeat (beat, t);
    g.glitchBeats = end - beat;
    v.glitchEnd = std::max<int64_t> (64, rintClamped (g.glitchBeats * spb));
    // Example: at beat 10.0 with t = 0, the onset is beat 10.125 and the end is beat 11. At spb
    // 24000 that gives glitchStart 3000 and glitchEnd 24000. The onset is kept at 16 samples or
    // more and at no more than half the end.
    g.glitchStart =
        std::min (std::max<int64_t> (16, rintClamped ((glitchOnsetBeat (beat, t) - beat) * spb)), v.glitchEnd / 2);
    g.grainLength = std::max<int64_t> (16, rintClamped (spb / 16.0));
    g.sixteenthSamples = spb / 16.0;
    g.explosionSample = spb * beat;
    // The 1e-9 lets a beat a hair below a sixteenth count as on it, so the next point is strictly
    // later. Example: at beat 10.0 and spb 24000, nextSixteenth is 161 and stutterNext is 1500.
    g.nextSixteenth = floorClamped (beat * 16.0 + 1.0e-9) + 1;
    g.stutterNext =
        std::max<int64_t> (1, rintClamped (static_cast<double> (g.nextSixteenth) * spb / 16.0 - spb * beat));
    g.stutterDivision = 1;
    g.stutterCount = 1;
    g.stutterLength = g.grainLength;
    g.stutterAmp = 1.0;

    // The grain of the stutter.
    g.glitchScale = std::max (v.outputPeak, 0.0001);
    findGrain (v, env.constants.historyMask, spb);
    // Example: 44.1 kHz and 48 kHz both give 2, and 96 kHz gives 4.
    g.holdStep = std::max (1, static_cast<int32_t> (std::round (fs / 22050.0)));

    // Level fall and ramps.
    const double body = static_cast<double> (std::max<int64_t> (1, v.glitchEnd - g.glitchStart));
    g.explosionBeat = beat;
    g.glitchStartBeat = beat + static_cast<double> (g.glitchStart) / spb;
    g.glitchLevelStart = g.glitchLevel = 0.55 + 0.25 * t;
    // Chosen so that exp(-glitchDecay * body) is a fall of 36 + 12t dB over the body. At t = 0
    // that fall is a factor of about 0.016.
    g.glitchDecay = ln10 * (36.0 + 12.0 * t) / 20.0 / body;
    g.decayFactor = 1.0;
    g.decayStep = std::exp (-g.glitchDecay);
    // Per-sample ramp steps: the dry signal falls over 5 ms, the filters rise over 20 ms and the
    // wet signal rises over 1.5 ms. The max keeps each step at 1 or less.
    g.dryFall = 1.0 / std::max (1.0, 0.005 * fs);
    g.filterRise = 1.0 / std::max (1.0, 0.02 * fs);
    g.wetRise = 1.0 / std::max (1.0, 0.0015 * fs);
    g.startEighth = floorClamped (g.glitchStartBeat * 8.0 + 1.0e-9);

    // Colour of the type.
    const GlitchColour& c = colours[g.glitchMode];
    // Strength scales the drive from 60% of the colour's extra drive up to all of it. Example:
    // TAPE gives 2.2 at t = 0 and 3 at t = 1.
    g.driveMax = (c.driveBase - 1.0) * (0.4 * t + 0.6) + 1.0;
    g.envelopeShape = c.envelopeShape;
    g.highPassFrom = c.highPassFrom;
    g.highPassTo = c.highPassTo;
    g.lowPassFrom = c.lowPassFrom;
    g.lowPassTo = c.lowPassTo;

    // Sub-events on the step grid through the body.
    g.stepGrid = g.glitchBeats >= 1.5 ? 0.25 : 0.125;
    g.subEventCount = 0;
    for (int i = 0; i < c.subEventCount; ++i)
    {
        const double u = c.subEventFractions[i];
        // The beat at fraction u of the body, rounded up to the step grid. Example: the body runs
        // from beat 10.125 to 11 on a 0.125 grid, so u = 0.2 gives beat 10.3, which rounds up to
        // 10.375, and o is 9000 at spb 24000.
        const double m =
            std::ceil (((static_cast<double> (v.glitchEnd - g.glitchStart) / spb) * u + g.glitchStartBeat) / g.stepGrid
                       - 1.0e-9)
            * g.stepGrid;
        const int64_t o = rintClamped ((m - beat) * spb);
        const bool later = g.subEventCount == 0 || o > g.subEvents[g.subEventCount - 1];
        // A sub-event is kept only if it lies strictly inside the body, at least 32 samples before
        // the end, later than the last one kept (two fractions that round to the same grid point
        // give one event) and while there is room.
        if (g.glitchStart < o && o < v.glitchEnd - 32 && later && g.subEventCount < GlitchVoiceState::maxSubEvents)
            g.subEvents[g.subEventCount++] = o;
    }

    // The burst is coloured like the voice: copies of its colour filters with zeroed states.
    g.glitchClockPhase = v.clockStage.clockPhase;
    for (int ch = 0; ch < 2; ++ch)
        copyTapeColourLane (g.channels[ch], v.tape.colour, ch);

    // Sets the filters for the burst's start before the state is published.
    updateGlitchFilters (v, fs);
    // Latch 0 is stored before the release store of latch 1. A reader that acquire-loads 1 from
    // latch 1 therefore also sees latch 0 and the glitch state written above.
    env.explosionLatch[0].store (1, std::memory_order_relaxed);
    env.explosionLatch[1].store (1, std::memory_order_release);
    publishVoiceState (v, env.published[v.index]);
}
} // namespace kesh::echo
