// The echo field's transient effects as the frame advances and draws them: pulses that carry an input
// transient along each echo's delay axis and mark where its repeats fall, ripples (repeat marks,
// bursts and expanding rings), the rings of a dub throw, the rainbow trails of fast balls, and sparks.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "echo/EchoTime.h"
#include "machine/MachineProcessor.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// The same ghost place and height as on the ball side, so that the ghost's pulses run on the ghost
// ball's row.
constexpr double twoPi = 6.283185;
constexpr double ghostPosition = 0.3571428571428572;
constexpr double ghostHeight = 0.55;

// The erase-remove idiom drops every entry flagged done. It is called after each loop, so nothing
// is erased while the loop is running.
template <typename Entry>
void removeDone (std::vector<Entry>& list)
{
    list.erase (std::remove_if (list.begin(), list.end(), [] (const Entry& e) { return e.done; }), list.end());
}
} // namespace

//==============================================================================
// Pulses

void EchoScene::advancePulses (double now)
{
    // A tempo floor of 20 bpm keeps the period finite when the host reports 0.
    const double bpm = std::max (20.0, heard().getLastTempo());
    const double c = clockFactor();
    for (EchoPulse& pulse : pulses)
    {
        const bool ghost = pulse.echo == ghostEcho;
        const bool live = ghost ? isFieldEmpty() : isEchoLive (pulse.echo);
        if (! live)
        {
            pulse.done = true; // its echo was deleted or exploded
            continue;
        }
        const auto k = (size_t) std::clamp (pulse.echo, 0, numEchoes - 1);
        const double d = echo::positionToDelay (ghost ? ghostPosition : echoes[k].x, 6);
        // The seconds between repeats, scaled by clockFactor and capped at 5 s.
        const double period = std::min (c * d * 60.0 / bpm, 5.0);
        const double age = now - pulse.time;
        const double travelled = bpm * age / 60.0 / c; // beats
        const double f = displayFeedback (pulse.echo);
        const double y = EchoFieldGeometry::cellY (ghost ? ghostHeight : echoes[k].height);

        // The dot runs from the input meter at column 12 along the delay axis.
        if (travelled < 16.0)
        {
            const double A = std::pow (f, pulse.nextRepeat - 1) * pulse.strength * 0.85;
            if (A > 0.03)
            {
                // For the first 1/8 beat the dot moves linearly, 14 columns from column 12. After
                // that it follows the delay axis to the beat length travelled.
                const double x = travelled < 0.125 ? 12.0 + 112.0 * travelled
                                                   : EchoFieldGeometry::cellX (echo::delayToPosition (travelled, 6));
                plotFreshLayer (x, y, std::min (2.0 * A, 1.0) * 0.5);
            }
        }

        // Each repeat that has come marks its place: the first with the echo's type, later ones as bursts.
        while (! pulse.done)
        {
            // The loop catches up on every repeat that has come due since the last frame, so a
            // long frame can add several ripples at once.
            const int n = pulse.nextRepeat;
            if (age < period * n)
                break;
            // Repeat n is (feedback)^(n - 1) of the pulse's strength. A ripple phase of -1 makes
            // advanceRipples draw a type mark, and a phase of 0 makes it draw a burst.
            const double A = std::pow (f, n - 1) * pulse.strength * 0.85;
            if (A > 0.03 && n * d <= 16.0)
                ripples.push_back ({ EchoFieldGeometry::cellX (echo::delayToPosition (n * d, 6)), y,
                                     n == 1 ? -1.0 : 0.0, std::min (1.8 * A, 1.4), false, pulse.echo });
            pulse.nextRepeat += 1;
            // A pulse ends once a repeat falls to 0.03 or below, or after repeat 64.
            if (A <= 0.03 || pulse.nextRepeat >= 65)
                pulse.done = true;
        }
        // It also ends half a beat past the end of the field, however strong it still is.
        if (travelled > 16.5)
            pulse.done = true;
    }
    removeDone (pulses);
}

//==============================================================================
// Dub-throw rings: two rings that keep growing outwards from the press.

void EchoScene::drawDubThrowRings()
{
    // Written as ! (u > 0.05) so that a NaN level also draws nothing.
    const double u = dubThrowLevel;
    if (! (u > 0.05))
        return;
    // The rings centre on the press while dragMode is 3, and on (132, 94) otherwise.
    const double cx = dragMode == 3 ? pressX : 132.0;
    const double cy = dragMode == 3 ? pressY : 94.0;
    // The radii cycle through 3 .. 17 at 30 cells a second, the second ring half a cycle behind
    // the first.
    drawFreshRing (cx, cy, std::fmod (30.0 * fieldClock, 14.0) + 3.0, 0.35 * u);
    drawFreshRing (cx, cy, std::fmod (30.0 * fieldClock + 7.0, 14.0) + 3.0, 0.22 * u);
}

//==============================================================================
// Ripples

void EchoScene::drawRippleMark (FieldRipple& ripple)
{
    // A repeat mark in the shape of its echo's type.
    const double v = 1.1 * ripple.strength;
    // A ripple with no live echo index has type -1 and takes the plain default ring.
    const bool ghost = ripple.echo < 0 || ripple.echo >= numEchoes;
    const double p = ghost ? 0.0 : ringPhase[(size_t) ripple.echo];
    const int type = ghost ? -1 : echoType (ripple.echo);
    // The shapes match the ball outlines at radius 8.5, with 68 points. The CLOCK octagon uses
    // 8.84, which is 8.5 x 1.04, around a centre snapped to multiples of 3.
    constexpr int points = 68;
    switch (type)
    {
        case 0:
        {
            const double base = 8.5 + 0.45 * std::sin (p + 0.9 * fieldClock);
            for (int k = 0; k < points; ++k)
            {
                const double a = twoPi * k / points;
                const double r = base + 0.6 * std::sin (p + 0.7 * fieldClock + 2.0 * a);
                plotFreshLayer (ripple.x + r * std::cos (a), ripple.y + r * std::sin (a), v);
            }
            break;
        }
        case 1:
        {
            const double o = std::floor (p + fieldClock / 1.3) * 0.07;
            for (int k = 0; k < points; ++k)
            {
                const double u = (o + (double) k / points) * 4.0;
                if (u - std::floor (u) < 0.3)
                    continue;
                const double a = twoPi * k / points;
                plotFreshLayer (ripple.x + 8.5 * std::cos (a), ripple.y + 8.5 * std::sin (a), v);
            }
            break;
        }
        case 2:
        {
            const double cx = std::round (ripple.x / 3.0) * 3.0;
            const double cy = std::round (ripple.y / 3.0) * 3.0;
            double corners[8][2];
            for (int k = 0; k < 8; ++k)
            {
                const double a = 0.3927 + k * 0.125 * twoPi;
                corners[k][0] = cx + 8.84 * std::cos (a);
                corners[k][1] = cy + 8.84 * std::sin (a);
            }
            for (int k = 0; k < 8; ++k)
                drawFreshLine (corners[k][0], corners[k][1], corners[(k + 1) % 8][0], corners[(k + 1) % 8][1], v, 0);
            break;
        }
        case 3: drawFreshRing (ripple.x, ripple.y, 8.5, v); break;
        default: drawLayerRing (freshLayer, ripple.x, ripple.y, 8.5, points, v); break;
    }
    drawGlowDisc (ripple.x, ripple.y, 3, 1.2 * ripple.strength);
    // The mark is drawn for a single frame. A phase of 9 moves it on to the expanding-ring branch,
    // at 0.9 of its strength.
    ripple.phase = 9.0;
    ripple.strength *= 0.9;
}

void EchoScene::advanceRipples (double s)
{
    for (FieldRipple& ripple : ripples)
    {
        if (ripple.phase < -0.5)
        {
            drawRippleMark (ripple);
        }
        else if (ripple.phase > 8.0 && ripple.phase < 24.0)
        {
            // An expanding ring.
            ripple.phase += 1.2 * s;
            drawFreshRing (ripple.x, ripple.y, ripple.phase,
                           (1.0 - (ripple.phase - 8.0) / 16.0) * 0.45 * ripple.strength);
            if (ripple.phase >= 23.5)
                ripple.done = true;
        }
        else
        {
            // A burst: a glowing disc with four diagonal rays, then a ring that widens and fades.
            ripple.phase += 0.3 * s + 0.3;
            const int n = (int) std::round (1.8 * ripple.strength) + 1;
            if (ripple.phase <= 0.9)
            {
                drawGlowDisc (ripple.x, ripple.y, n, 1.3 * ripple.strength);
                const double reach = ripple.strength * (n + 1.5);
                for (int k = 0; k < 4; ++k)
                {
                    // Rays at 45°, 135°, 225° and 315°, drawn only while phase ≤ 0.9.
                    const double a = 0.785 + 1.5708 * k;
                    drawFreshLine (std::round (ripple.x), std::round (ripple.y), ripple.x + reach * std::cos (a),
                                   ripple.y + reach * std::sin (a), 0.6 * ripple.strength, 0);
                }
            }
            else
            {
                // Afterwards the ring's radius is phase + n, and its brightness falls to 0 at
                // phase 6, where the ripple ends.
                drawFreshRing (ripple.x, ripple.y, ripple.phase + n,
                               (1.0 - ripple.phase / 6.0) * 0.5 * ripple.strength);
            }
            if (ripple.phase > 6.0)
                ripple.done = true;
        }
    }
    removeDone (ripples);
}

//==============================================================================
// Rainbow trails: a fast ball paints a fading streak in its own turning hue.

void EchoScene::drawRainbowTrails()
{
    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        // Only visible balls that follow motion, and only above a speed of 40, paint a trail.
        if (! (echoes[k].height > 0.0) || ! followsMotion[k])
            continue;
        const double v = std::hypot (screenVelX[k], screenVelY[k]);
        if (! (v > 40.0))
            continue;
        // Brightness is speed / 250, capped at 1. The hue turns 240° a second, and each echo is
        // offset by its ring phase.
        plotColor (EchoFieldGeometry::cellX (echoes[k].x), EchoFieldGeometry::cellY (echoes[k].height),
                   std::min (v / 250.0, 1.0), hueColour (57.0 * ringPhase[k] + 240.0 * fieldClock));
    }
}

//==============================================================================
// Sparks: drag, a little gravity, and a hue that cycles as they fly.

void EchoScene::advanceSparks (double dt)
{
    // exp(-2.2 dt) gives the same drag whatever the frame time.
    const double e = std::exp (-2.2 * dt);
    for (Spark& spark : sparks)
    {
        // Positions move with the old velocity before drag and gravity are applied. Gravity adds
        // 30 dt to vy, and rows grow downwards.
        spark.x += dt * spark.vx;
        spark.y += dt * spark.vy;
        spark.vx = e * spark.vx;
        spark.vy = 30.0 * dt + e * spark.vy;
        spark.life -= dt;
        // A spark ends when its life runs out or it leaves the 256 x 184 field. The negated range
        // test also catches a NaN position.
        if (spark.life <= 0.0 || ! (spark.x >= 0.0 && spark.x < 256.0 && spark.y >= 0.0 && spark.y < 184.0))
        {
            spark.done = true;
            continue;
        }
        // The spark fades over the last half second of its life.
        plotColor (spark.x, spark.y, spark.brightness * std::min (2.0 * spark.life, 1.0),
                   hueColour (200.0 * fieldClock + spark.hue));
    }
    removeDone (sparks);
}
} // namespace kesh
