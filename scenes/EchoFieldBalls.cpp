// The balls of the echo field: one per echo, and the ghost ball that stands in for an echo on an empty
// field. A ball shows where its echo sits, its band, its type (each type has its own outline and
// emblem), its flip and pan, its dub level and its speed, with faint marks where its repeats fall.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "echo/EchoEngine.h"
#include "echo/EchoTime.h"
#include "machine/MachineProcessor.h"
#include "scenes/SceneParameters.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// Rounded to six decimals; used for angles only.
constexpr double twoPi = 6.283185;
constexpr double pi = 3.141593;
constexpr double ghostPosition = 0.3571428571428572; // half a beat
constexpr double ghostHeight = 0.55;

// The type ids that echoType returns and the switches below test.
constexpr int tape = 0;
constexpr int splice = 1;
constexpr int clock = 2; // SHIMMER (3) takes the branches that are none of these

// Rounds to the nearest multiple of 3; for example 13.6 / 3 = 4.53, which rounds to 5 and gives
// 15.
double onGrid3 (double v)
{
    return std::round (v / 3.0) * 3.0;
}

// Points for a ring of radius r: 8 per cell of radius, but never fewer than 16. A radius of 9
// gives 72 points and a radius of 1 gives 16.
int ringPointCount (double r)
{
    return std::max (16, (int) (8.0 * r));
}
} // namespace

// An index outside 0 .. numEchoes - 1 reads as the ghost. The level g pulls the height up towards
// 1, and the result is scaled so that 0.88 already reads full. The ghost at 0.55 with no dub throw
// gives 0.55 / 0.88 = 0.625; any g = 1 gives 1.
double EchoScene::displayFeedback (int ball) const
{
    const bool ghost = ball < 0 || ball >= numEchoes;
    const double h = ghost ? ghostHeight : echoes[(size_t) ball].height;
    double g = dubThrowLevel;
    if (! ghost)
        g = std::max ({ g, typeFlash[(size_t) ball], echoDubLevel[(size_t) ball] });
    return std::min (1.0, (g * (1.0 - h) + h) / 0.88);
}

void EchoScene::drawBalls (double now, double dim)
{
    // Runs to ghostEcho inclusive; drawBall treats that last index as the ghost.
    for (int b = 0; b <= ghostEcho; ++b)
        drawBall (b, now, dim);
}

void EchoScene::drawBall (int b, double now, double dim)
{
    const bool ghost = b == ghostEcho;
    // Clamped so that a ghost index never reads past the echo arrays; every read of k below is for
    // an echo.
    const auto k = (size_t) std::min (b, numEchoes - 1);
    const bool exploded = ! ghost && isExploded (b);

    // 1. Shown: the ghost on an empty field; an echo that is there; an exploded echo about to respawn,
    // falling in.
    bool falling = false;
    if (ghost)
    {
        if (! isFieldEmpty())
            return;
    }
    else
    {
        const bool shown = echoes[k].height > 0.0 && ! exploded;
        // An exploded echo is drawn only in the last 0.32 s before its respawn, while it falls in.
        falling = exploded && respawnIn[k] >= 0.0 && respawnIn[k] < 0.32;
        if (! shown && ! falling)
            return;
    }

    const double x = ghost ? ghostPosition : echoes[k].x;
    const double height = ghost ? ghostHeight : echoes[k].height;
    const double cx = EchoFieldGeometry::cellX (x);
    const double cy = EchoFieldGeometry::cellY (height);
    const double delay = echo::positionToDelay (x, 6);
    const double width = ghost ? 1.0 : echoes[k].width;
    const double feedback = displayFeedback (b);
    const int type = echoType (b);
    const double phase = ghost ? 0.0 : ringPhase[k];
    bool off = false;
    if (! ghost)
        if (const auto* on = parameters().echoes[k].on; on != nullptr && plainValue (on) < 0.5)
            off = true;

    // 2. Falling in and landing.
    double y = cy;
    if (falling)
    {
        // q runs from 0 to 1 as respawnIn runs down from 0.32 to 0. Because 1 - q² changes fastest
        // near q = 1, the ball speeds up as it drops, like a fall.
        const double q = 1.0 - respawnIn[k] / 0.32;
        y = cy - (1.0 - q * q) * (cy - 8.0); // from row 8 down to its place as the respawn comes
    }
    else if (! ghost && appearTime[k] >= 0.0)
    {
        // Time since the echo appeared: it falls for 0 .. 0.32 s, hops until 0.46, splashes until
        // 0.62, and from 0.64 appearTime is reset to -1. That reset happens here while drawing,
        // and it is what ends the animation.
        const double e = now - appearTime[k];
        if (e < 0.32)
        {
            falling = true;
            const double u = e / 0.32;
            y = cy - (cy - 8.0) * (1.0 - u * u);
        }
        else
        {
            if (e < 0.46)
                y = cy - 3.0 * std::sin ((e - 0.32) * pi / 0.14); // one hop
            if (e < 0.62)
            {
                // The splash where it lands: a widening ring and two drops.
                const double u = (e - 0.32) / 0.3;
                // An ease-out from 0 to 1. The ring grows from radius 9 to 18 while it fades from
                // 0.6 to 0.
                const double spread = 1.0 - (1.0 - u) * (1.0 - u);
                drawLayerRing (frameLayer, cx, cy, 9.0 * spread + 9.0, ringPointCount (9.0 * spread + 9.0),
                               0.6 * (1.0 - u));
                // Each drop rises 5 rows and falls back over the splash.
                const double dropY = cy + 8.0 - 5.0 * std::sin (u * pi);
                plotFrameLayer (cx - (7.0 * spread + 10.0), dropY, 0.7 * (1.0 - u));
                plotFrameLayer (cx + (7.0 * spread + 10.0), dropY, 0.7 * (1.0 - u));
            }
            if (e >= 0.64)
                appearTime[k] = -1.0;
        }
    }

    // 3. Where its repeats fall.
    if (! off && ! falling)
    {
        // drawRepeatMarks reads the type and phase from ballPass, so ballPass must be set first.
        // It is given the centre before CLOCK snapping, so the marks stay on the true row.
        ballPass = { type, false, phase, cx, y };
        drawRepeatMarks (cx, y, delay, feedback, dim);
    }

    // 4. A CLOCK ball moves in steps of 3 cells.
    const bool onGrid = type == clock && ! falling;
    // ballPass is set again, now with the snapped centre, before the outline and emblem calls,
    // which read their centre from it.
    ballPass = { type, falling, phase, onGrid ? onGrid3 (cx) : cx, onGrid ? onGrid3 (y) : y };
    const double dx = ballPass.cx;
    const double dy = ballPass.cy;

    // 5. The ball itself.
    if (off)
    {
        drawBallOutline (8.0, 0.9 * 0.35 * dim);
    }
    else
    {
        // A filled disc of radius 7 whose brightness falls from 0.15 at the centre to 0.0625 at
        // the rim, times dim.
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i)
            {
                const double r = std::sqrt ((double) (i * i + j * j));
                if (r <= 7.0)
                    plotPass (dx + i, dy + j, dim * ((1.0 - 0.125 * r) * 0.1 + 0.05), Pass::plain);
            }
        drawBallOutline (8.0, 0.9 * dim);
        // An inner outline at radius 7, dimmer on a CLOCK ball so that its octagon reads as a
        // single line.
        drawBallOutline (7.0, (type == clock ? 0.18 : 0.42) * dim);
        // A width of 1 gives a ring of radius 5.5.
        drawPassRing (dx, dy, 3.0 * width + 2.5, 0.3 * dim); // the band: a narrow band is a small ring
        drawEmblem (dim, falling);
    }

    // 6. Flip, pan, dub level and speed (echoes only).
    if (! ghost)
    {
        // On an echo that is off, these marks are dimmed to 0.35.
        const double f = off ? 0.35 : 1.0;
        // The flip mark: two diagonals from column cx - 5 to cx - 2, meeting at the left, like a
        // "<".
        if (echoes[k].flipped)
            for (int t = 0; t <= 3; ++t)
            {
                plotPass (cx - 5 + t, y - t, 0.8 * f, Pass::plain);
                plotPass (cx - 5 + t, y + t, 0.8 * f, Pass::plain);
            }
        // A panKind of 1 adds a pair of cells on each side, at 11 and 12 columns out, the outer
        // pair fainter.
        if (echoes[k].panKind == 1)
        {
            plotPass (cx - 11.0, y, 0.6 * f, Pass::plain);
            plotPass (cx + 11.0, y, 0.6 * f, Pass::plain);
            plotPass (cx - 12.0, y, 0.4 * f, Pass::plain);
            plotPass (cx + 12.0, y, 0.4 * f, Pass::plain);
        }
        const double g = std::max (echoDubLevel[k], typeFlash[k]);
        // The radius is 10 + 5g, give or take 1.
        if (g > 0.05)
            drawFreshRing (cx, y, std::sin (14.0 * fieldClock) + 5.0 * g + 10.0, 0.6 * g); // shivers and grows
        // Only a ball that follows motion, has finished appearing and moves faster than 40 gets
        // this dot. The test i² + j² < 5 keeps 13 cells, from 1.2 at the centre to about 0.6 at
        // distance 2.
        if (followsMotion[k] && appearTime[k] < 0.0 && std::hypot (screenVelX[k], screenVelY[k]) > 40.0)
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    if (i * i + j * j < 5)
                    {
                        const double r = std::sqrt ((double) (i * i + j * j));
                        plotFreshLayer (cx + i, y + j, (1.0 - 0.5 * r / 2.01) * 1.2);
                    }
    }

    // 7. Hover brackets.
    if (b == hoverIndex || (dragMode == 1 && b == dragIndex))
        for (int sx : { -1, 1 })
            for (int sy : { -1, 1 })
            {
                // The brackets sit at the four corners 11 cells out. Each is an L of three cells
                // per arm, pointing back towards the ball.
                const double x0 = cx + 11.0 * sx;
                const double y0 = y + 11.0 * sy;
                for (int t = 0; t <= 2; ++t)
                {
                    plotAfterglowLayer (x0 - sx * t, y0, 0.7);
                    plotAfterglowLayer (x0, y0 - sy * t, 0.7);
                }
            }
}

void EchoScene::drawRepeatMarks (double cx, double y, double delay, double feedback, double dim)
{
    const int type = ballPass.type;
    const double p = ballPass.phase;
    // The marks start at repeat 2, because the ball itself sits at repeat 1. They stop after
    // repeat 24 or once k x delay passes 16 beats, the end of the field.
    for (int k = 2; k <= 24 && k * delay <= 16.0; ++k)
    {
        const double mx = EchoFieldGeometry::cellX (echo::delayToPosition (k * delay, 6));
        // Marks within 10 columns of the ball are skipped so that they do not draw over it.
        if (std::abs (mx - cx) < 10.0)
            continue;
        // The brightness decays as feedback^(k - 1) above a floor of 0.03. A feedback of 0.5 gives
        // 0.14 at k = 2.
        const double h = (std::pow (feedback, k - 1) * 0.22 + 0.03) * dim;
        switch (type)
        {
            case tape:
            {
                // A five-cell stroke that wobbles up and down.
                const double yw = y + std::round (1.2 * std::sin (1.1 * fieldClock + 0.9 * k + p));
                const double shade[5] = { 0.6, 0.85, 0.55, 0.85, 0.6 };
                for (int t = 0; t < 5; ++t)
                    plotAfterglowLayer (mx, yw - 2 + t, shade[t] * h);
                break;
            }
            case splice:
            {
                // A cut stroke: its lower half one column over; every few repeats one is missing.
                const long m = (5 * k + roundCell (7.0 * p)) % 4;
                if (m == 0)
                    break;
                // The cut's lower half sits one column to the right on odd repeats and one to the
                // left on even ones.
                const double s = (k % 2 == 1) ? 1.0 : -1.0;
                plotAfterglowLayer (mx, y - 3.0, h);
                plotAfterglowLayer (mx, y - 2.0, h);
                plotAfterglowLayer (mx + s, y + 2.0, h);
                plotAfterglowLayer (mx + s, y + 3.0, h);
                break;
            }
            case clock:
            {
                // A 2x2 block on a whole column, its brightness capped at 1.
                const double x0 = std::round (mx);
                const double v = std::min (1.25 * h, 1.0);
                for (int i = 0; i <= 1; ++i)
                {
                    plotAfterglowLayer (x0 + i, y - 1.0, v);
                    plotAfterglowLayer (x0 + i, y, v);
                }
                break;
            }
            default:
            {
                // A stroke that rises with each repeat, and a twinkle above it.
                const double yr = k <= 8 ? y + (2 - k) : y - 6.0;
                plotAfterglowLayer (mx, yr - 2.0, 0.8 * h);
                plotAfterglowLayer (mx, yr - 1.0, 0.8 * h);
                plotAfterglowLayer (mx, yr, 0.45 * h);
                plotAfterglowLayer (mx, yr + 1.0, 0.8 * h);
                plotAfterglowLayer (mx, yr + 2.0, 0.8 * h);
                plotFrameLayer (mx, yr - 5.0,
                                std::min ((0.5 * std::sin (4.0 * fieldClock + 1.7 * k) + 0.5) * 1.8 * h, 1.0));
                break;
            }
        }
    }
}

void EchoScene::drawBallOutline (double r, double v)
{
    const double cx = ballPass.cx;
    const double cy = ballPass.cy;
    const double p = ballPass.phase;
    const int n = ringPointCount (r);
    switch (ballPass.type)
    {
        case tape:
        {
            // A slow breathing of ±0.45 on the radius, plus a two-lobed wobble of ±0.6 around the
            // ring, both offset by the ball's phase.
            const double base = r + 0.45 * std::sin (0.9 * fieldClock + p);
            for (int k = 0; k < n; ++k)
            {
                const double a = twoPi * k / n;
                const double radius = base + 0.6 * std::sin (0.7 * fieldClock + 2.0 * a + p);
                plotPass (cx + radius * std::cos (a), cy + radius * std::sin (a), v, Pass::typeRule);
            }
            break;
        }
        case splice:
        {
            // Four gaps that jump round every 1.3 s.
            const double o = std::floor (fieldClock / 1.3 + p) * 0.07;
            for (int k = 0; k < n; ++k)
            {
                // Scaling by 4 splits the ring into four quarters, and the first 30% of each
                // quarter is left blank. o moves the gaps on by 0.07 of a turn at each step.
                const double u = ((double) k / n + o) * 4.0;
                if (u - std::floor (u) < 0.3)
                    continue;
                const double a = twoPi * k / n;
                plotPass (cx + r * std::cos (a), cy + r * std::sin (a), v, Pass::typeRule);
            }
            break;
        }
        case clock:
        {
            // An octagon: its corners on cells, joined by lines.
            const double radius = 1.04 * r;
            double corners[8][2];
            for (int k = 0; k < 8; ++k)
            {
                // The corners sit at 22.5° + 45° k, so the top and bottom edges come out flat. The
                // radius of 1.04 r keeps the flat edges near r.
                const double a = k * 0.125 * twoPi + 0.3927;
                corners[k][0] = std::round (cx + radius * std::cos (a));
                corners[k][1] = std::round (cy + radius * std::sin (a));
            }
            for (int k = 0; k < 8; ++k)
                drawPassLine (corners[k][0], corners[k][1], corners[(k + 1) % 8][0], corners[(k + 1) % 8][1], v);
            break;
        }
        default:
            for (int k = 0; k < n; ++k)
            {
                const double a = twoPi * k / n;
                plotPass (cx + r * std::cos (a), cy + r * std::sin (a), v, Pass::typeRule);
            }
            break;
    }
}

void EchoScene::drawEmblem (double m, bool falling)
{
    const double cx = ballPass.cx;
    const double y = ballPass.cy;
    const double p = ballPass.phase;
    switch (ballPass.type)
    {
        case tape:
        {
            // A hub and three turning spokes: a reel.
            drawPassRing (cx, y, 2.0, 0.6 * m);
            for (int j = 0; j < 3; ++j)
            {
                // Three spokes 120° apart that turn at 0.45 rad/s and run from 3.2 to 6.5 cells
                // out.
                const double a = 0.45 * fieldClock + p + 2.094 * j;
                drawPassLine (std::round (cx + 3.2 * std::cos (a)), std::round (y + 3.2 * std::sin (a)),
                              std::round (cx + 6.5 * std::cos (a)), std::round (y + 6.5 * std::sin (a)), 0.4 * m);
            }
            break;
        }
        case splice:
            // Two cut ends, offset: a splice.
            drawPassLine (cx - 5.0, y + 5.0, cx - 1.0, y + 1.0, 0.6 * m);
            drawPassLine (cx + 1.0, y - 2.0, cx + 5.0, y - 6.0, 0.6 * m);
            break;
        case clock:
        {
            // A hand that jumps in eighths of a turn, and its hub.
            const double a = std::floor (1.5 * fieldClock + 3.0 * p) * 0.125 * twoPi - 1.5708;
            drawPassLine (cx, y, cx + std::round (6.0 * std::cos (a)), y + std::round (6.0 * std::sin (a)), 0.65 * m);
            for (int i = 0; i <= 1; ++i)
                for (int j = 0; j <= 1; ++j)
                    plotPass (cx - 0.5 + i, y - 0.5 + j, 0.8 * m, Pass::typeRule);
            break;
        }
        default:
        {
            // An arc, and while it rests two glints on its rim and three bubbles rising above it.
            for (int n = 22; n <= 32; ++n) // n / 40 in 0.55 .. 0.8
            {
                const double a = twoPi * n / 40.0;
                const double px = cx + 5.0 * std::cos (a);
                const double py = y + 5.0 * std::sin (a);
                // While falling, the arc goes to the frame layer and only its cells below row 23
                // are drawn.
                if (falling)
                {
                    if (std::round (py) > 23.0)
                        plotFrameLayer (px, py, 0.6 * m);
                }
                else
                {
                    plotFreshLayer (px, py, 0.6 * m);
                }
            }
            if (falling)
                break;
            // g steps 2.5 times a second. The fractional part of sin(x) x 43758.5453 then gives
            // each glint a new, jumpy angle on a ring of radius 8.
            const double g = std::floor (5.0 * p + 2.5 * fieldClock);
            for (int l = 0; l <= 1; ++l)
            {
                const double s = std::sin ((g + 7.3 * l) * 12.9898) * 43758.5453;
                const double a = (s - std::floor (s)) * twoPi;
                const double gx = cx + std::round (8.0 * std::cos (a));
                const double gy = y + std::round (8.0 * std::sin (a));
                plotOverlayLayer (gx, gy, 1.45 * m);
                plotOverlayLayer (gx - 1.0, gy, 0.5 * m);
                plotOverlayLayer (gx + 1.0, gy, 0.5 * m);
                plotOverlayLayer (gx, gy - 1.0, 0.5 * m);
                plotOverlayLayer (gx, gy + 1.0, 0.5 * m);
            }
            for (int n = 0; n <= 2; ++n)
            {
                // Each bubble's progress q repeats every 2.8 s, and the three are spaced a third
                // apart. The fmod result can be negative, hence the correction.
                double q = std::fmod (0.13 * p + n / 3.0 + fieldClock / 2.8, 1.0);
                if (q < 0.0)
                    q += 1.0;
                // sin(πq) fades each bubble in and out along its rise, the other factor makes it
                // flicker, and faint bubbles below 0.12 are skipped.
                const double a = (0.55 + 0.45 * std::sin (6.0 * fieldClock + 2.1 * n)) * std::sin (pi * q);
                if (a < 0.12)
                    continue;
                const double bx = cx + std::round (6.0 * std::sin (p + 2.4 * n));
                const double by = y - 4.0 - 16.0 * q;
                plotOverlayLayer (bx, by, m * (0.6 * a + 0.95));
                plotOverlayLayer (bx - 1.0, by, m * (0.6 * a + 0.25));
                plotOverlayLayer (bx + 1.0, by, m * (0.6 * a + 0.25));
                plotOverlayLayer (bx, by - 1.0, m * (0.6 * a + 0.25));
                plotOverlayLayer (bx, by + 1.0, m * (0.6 * a + 0.25));
            }
            break;
        }
    }
}
} // namespace kesh
