// The echo field's frame: its steps in order, the layers and their decay, the plotting rules and the
// shape helpers that all the field's drawing uses, the frost of a freeze, the field's fixed marks, the
// compositing of the layers into the raster, and the marks written straight into the raster after it.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "echo/EchoTime.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
constexpr int W = EchoScene::layerWidth;
constexpr int H = EchoScene::layerHeight;
constexpr double twoPi = 6.283185;
constexpr int maxLineSteps = 2000;
constexpr int maxRingPoints = 65536;

/** Max-blends one point into a layer. */
void plotInto (std::vector<float>& layer, double x, double y, double v)
{
    if (const auto cell = EchoScene::cellIndex (x, y))
    {
        float& c = layer[(size_t) *cell];
        const auto value = (float) v;
        if (c < value)
            c = value;
    }
}

/** The cells of the Bresenham line between two rounded end points, both included, with each step's
    index; at most maxLineSteps steps. Nothing for end points that are not finite cell coordinates. */
template <typename Visit>
void forEachLineCell (double fx0, double fy0, double fx1, double fy1, Visit&& visit)
{
    constexpr double farOut = 1.0e6;
    for (double v : { fx0, fy0, fx1, fy1 })
        if (! (std::abs (v) < farOut))
            return;
    long x0 = roundCell (fx0);
    long y0 = roundCell (fy0);
    const long x1 = roundCell (fx1);
    const long y1 = roundCell (fy1);
    const long dx = std::labs (x1 - x0);
    const long dy = -std::labs (y1 - y0);
    const long sx = x0 < x1 ? 1 : -1;
    const long sy = y0 < y1 ? 1 : -1;
    long err = dx + dy;
    for (int step = 0; step <= maxLineSteps; ++step)
    {
        visit (step, (double) x0, (double) y0);
        if (x0 == x1 && y0 == y1)
            break;
        const long e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y0 += sy;
        }
    }
}

/** A ring whose points would all fall outside the raster (far off, or so large that the whole raster
    lies inside it) draws nothing; skipping it saves the points. */
bool ringMissesRaster (double cx, double cy, double r)
{
    const double left = -1.0, right = W + 1.0, top = -1.0, bottom = H + 1.0;
    if (cx + r < left || cx - r > right || cy + r < top || cy - r > bottom)
        return true;
    const double fx = std::max (std::abs (cx - left), std::abs (cx - right));
    const double fy = std::max (std::abs (cy - top), std::abs (cy - bottom));
    return std::hypot (fx, fy) < r;
}
} // namespace

//==============================================================================
// The frame

void EchoScene::renderField (ScreenBuffers& raster, const ScreenFrame& frame, const ScreenScheme&)
{
    // 1. Time: the step clamped to 0..0.25 s, counted in frames at 60 per second.
    const double dt = frame.timeStep > 0.0 ? std::min (frame.timeStep, 0.25) : 0.0;
    const double s = 60.0 * dt;
    fieldClock += dt;
    const bool frozen = isFrozen();
    const double dim = frozen ? 0.5 : 1.0;
    const double now = frame.sceneClock;

    // 2. The layers of this frame only start empty.
    std::fill (frameLayer.begin(), frameLayer.end(), 0.0f);
    std::fill (overlayLayer.begin(), overlayLayer.end(), 0.0f);
    rowShifts.clear();

    decayLayers (s);                                // 3
    const double flashDecay = std::exp (-3.0 * dt); // 4
    for (double& flash : typeFlash)
        flash *= flashDecay;
    updateFrost (frozen, s); // 5
    drawFieldMarks (dim);    // 6
    advancePulses (now);     // 7
    drawBalls (now, dim);    // 8
    drawVoiceTraces (now);   // 9
    drawDubThrowRings();     // 10
    advanceRipples (s);      // 11

    // 12. The colour planes fade.
    const auto colourDecay = (float) std::pow (0.9, s);
    for (auto* plane : { &colorR, &colorG, &colorB })
        for (float& c : *plane)
            c *= colourDecay;

    if (! frozen)
        drawRainbowTrails();         // 13
    advanceSparks (dt);              // 14
    compositeLayers (raster);        // 15
    drawRasterMarks (raster, frame); // 16
}

//==============================================================================
// Layers

void EchoScene::decayLayers (double s)
{
    // Fresh strokes feed the afterglow, then fade fast; a strong dub throw lengthens the afterglow.
    const auto keep = (float) std::pow (dubThrowLevel > 0.3 ? 0.996 : 0.984, s);
    const auto freshKeep = (float) std::pow (0.45, s);
    float* glow = afterglowLayer.data();
    float* fresh = freshLayer.data();
    for (int i = 0; i < layerCells; ++i)
    {
        glow[i] = std::max (glow[i] * keep, fresh[i] * 0.85f);
        fresh[i] *= freshKeep;
    }
}

std::optional<int> EchoScene::cellIndex (double x, double y)
{
    const double rx = std::round (x);
    const double ry = std::round (y);
    if (! (rx >= 0.0 && rx < (double) W && ry >= 0.0 && ry < (double) H))
        return std::nullopt;
    return (int) rx + W * (int) ry;
}

void EchoScene::plotFreshLayer (double x, double y, double v)
{
    plotInto (freshLayer, x, y, v);
}

void EchoScene::plotAfterglowLayer (double x, double y, double v)
{
    plotInto (afterglowLayer, x, y, v);
}

void EchoScene::plotFrameLayer (double x, double y, double v)
{
    plotInto (frameLayer, x, y, v);
}

void EchoScene::plotOverlayLayer (double x, double y, double v)
{
    plotInto (overlayLayer, x, y, v);
}

void EchoScene::plotColor (double x, double y, double v, FieldColour colour)
{
    plotInto (colorR, x, y, colour.r * v);
    plotInto (colorG, x, y, colour.g * v);
    plotInto (colorB, x, y, colour.b * v);
}

//==============================================================================
// Shapes

void EchoScene::drawLayerRing (std::vector<float>& layer, double cx, double cy, double r, int points, double v)
{
    if (! std::isfinite (cx) || ! std::isfinite (cy) || ! std::isfinite (r) || ringMissesRaster (cx, cy, r))
        return;
    points = std::min (points, maxRingPoints);
    for (int k = 0; k < points; ++k)
    {
        const double a = twoPi * k / points;
        plotInto (layer, cx + r * std::cos (a), cy + r * std::sin (a), v);
    }
}

namespace
{
int ringPoints (double r)
{
    const double n = 8.0 * r;
    return n < 16.0 ? 16 : (n < (double) maxRingPoints ? (int) n : maxRingPoints);
}
} // namespace

void EchoScene::drawFreshRing (double cx, double cy, double r, double v)
{
    drawLayerRing (freshLayer, cx, cy, r, ringPoints (r), v);
}

void EchoScene::drawOverlayRing (double cx, double cy, double r, double v)
{
    drawLayerRing (overlayLayer, cx, cy, r, ringPoints (r), v);
}

void EchoScene::drawFreshLine (double x0, double y0, double x1, double y1, double v, int dash)
{
    forEachLineCell (x0, y0, x1, y1, [&] (int step, double x, double y) {
        if (dash <= 0 || step % dash < dash / 2)
            plotInto (freshLayer, x, y, v);
    });
}

void EchoScene::drawGlowDisc (double cx, double cy, int n, double v)
{
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            if (i * i + j * j <= n * n)
            {
                const double d = std::sqrt ((double) (i * i + j * j));
                plotInto (freshLayer, cx + j, cy + i, v * (1.0 - d * 0.5 / (n + 0.01)));
            }
}

void EchoScene::plotPass (double x, double y, double v, Pass pass)
{
    if (ballPass.falling)
    {
        // Dropping in from above the field: nothing on or above its top edge, and no trail.
        if (std::round (y) > 23.0)
            plotInto (frameLayer, x, y, v);
        return;
    }
    const bool noTrail = pass == Pass::typeRule && (ballPass.type == 1 || ballPass.type == 2);
    plotInto (noTrail ? frameLayer : afterglowLayer, x, y, v);
}

void EchoScene::drawPassRing (double cx, double cy, double r, double v)
{
    const int n = ringPoints (r);
    for (int k = 0; k < n; ++k)
    {
        const double a = twoPi * k / n;
        plotPass (cx + r * std::cos (a), cy + r * std::sin (a), v, Pass::plain);
    }
}

void EchoScene::drawPassLine (double x0, double y0, double x1, double y1, double v)
{
    forEachLineCell (x0, y0, x1, y1, [&] (int, double x, double y) { plotPass (x, y, v, Pass::typeRule); });
}

//==============================================================================
// Frost: while "freeze" is on, ice creeps in from the field's four edges.

void EchoScene::updateFrost (bool frozen, double s)
{
    if (frozen)
    {
        if (! freezeShown)
        {
            // The first frozen frame: 28 particles start from the edges, heading inwards.
            freezeParticles.clear();
            freezeParticles.reserve (420);
            iceMelting = false;
            constexpr double pi = 3.141592653589793;
            for (int i = 0; i < 28; ++i)
            {
                const double r0 = nextRandom();
                const double r1 = nextRandom();
                const double r2 = nextRandom();
                FreezeParticle p;
                switch (i % 4)
                {
                    case 0: p = { 22.0 + 220.0 * r0, 20.0, pi / 2.0, 0.0 }; break;
                    case 1: p = { 22.0 + 220.0 * r0, 168.0, -pi / 2.0, 0.0 }; break;
                    case 2: p = { 2.0, 22.0 + 144.0 * r0, 0.0, 0.0 }; break;
                    default: p = { 253.0, 22.0 + 144.0 * r0, pi, 0.0 }; break;
                }
                p.angle += (r1 - 0.5) * 0.6;
                p.life = 34.0 * r2 + 14.0;
                freezeParticles.push_back (p);
            }
        }
        freezeShown = true;
        growFrost ((int) std::round (std::max (s, 1.0)));
    }
    else if (freezeShown)
    {
        // "freeze" went off since the last frame: the ice thaws.
        iceMelting = true;
        freezeShown = false;
    }

    if (iceMelting)
    {
        const auto thaw = (float) std::pow (0.94, s);
        bool anyLeft = false;
        for (float& cell : iceLayer)
        {
            cell *= thaw;
            anyLeft = anyLeft || cell > 0.01f;
        }
        if (! anyLeft)
        {
            std::fill (iceLayer.begin(), iceLayer.end(), 0.0f);
            iceMelting = false;
        }
    }
}

void EchoScene::growFrost (int steps)
{
    constexpr size_t maxParticles = 420;
    for (int step = 0; step < steps; ++step)
    {
        // Branches appended during the step are reached in the same step.
        for (size_t i = 0; i < freezeParticles.size(); ++i)
        {
            FreezeParticle p = freezeParticles[i];
            if (! (p.life > 0.0))
                continue;
            p.life -= 1.0;
            p.angle += (nextRandom() - 0.5) * 0.5;
            p.x += 0.8 * std::cos (p.angle);
            p.y += 0.8 * std::sin (p.angle);
            const auto cell = cellIndex (p.x, p.y);
            if (! cell)
            {
                p.life = 0.0;
                freezeParticles[i] = p;
                continue;
            }
            float& ice = iceLayer[(size_t) *cell];
            ice = std::min (ice + 0.4f, 0.7f);
            freezeParticles[i] = p;
            if (nextRandom() < 0.045 && freezeParticles.size() < maxParticles)
            {
                const double q1 = nextRandom();
                const double q2 = nextRandom();
                const double turn = 0.9 + 0.3 * q2;
                freezeParticles.push_back ({ p.x, p.y, q1 < 0.5 ? p.angle - turn : p.angle + turn, 0.6 * p.life });
            }
        }
    }
}

//==============================================================================
// Field marks: the beat columns, the division ticks on the top and bottom edges, the input meter.

void EchoScene::drawFieldMarks (double dim)
{
    for (int i = 0; i < 8; ++i)
    {
        const double x = EchoFieldGeometry::cellX (echo::delayToPosition (std::ldexp (1.0, i - 3), 6));
        const double v = dim * (i == 3 ? 0.2 : 0.09); // the one-beat column stands out
        for (int y = 22; y <= 166; y += 3)
            plotAfterglowLayer (x, y, v);
    }
    for (const BeatLabel& division : echoDivisionList())
    {
        const double x = EchoFieldGeometry::cellX (echo::delayToPosition (division.beats, 6));
        plotAfterglowLayer (x, 21.0, dim * 0.18);
        plotAfterglowLayer (x, 167.0, dim * 0.18);
    }
    for (int y = 22; y <= 166; y += 2)
    {
        plotAfterglowLayer (12.0, y, 0.12 + 2.2 * inputLevel);
        if (inputLevel > 0.05)
            plotAfterglowLayer (11.0, y, 1.2 * inputLevel);
    }
}

//==============================================================================
// Compositing: the layers into the raster's field rows. Colour, fresh light, ice and afterglow compete
// per cell; no cell of the raster is ever lowered.

void EchoScene::compositeLayers (ScreenBuffers& raster) const
{
    constexpr float freshColour[3] = { 0.686f, 0.804f, 1.0f };
    constexpr float iceColour[3] = { 0.59f, 0.78f, 1.0f };
    const int top = std::max (ScreenBuffers::fieldTop, raster.clipTop);
    const int bottom = std::min (ScreenBuffers::fieldBottom, raster.clipBottom);
    int source[W]; // the column each cell of a row takes its light from
    for (int y = top; y <= bottom; ++y)
    {
        for (int x = 0; x < W; ++x)
            source[x] = x;
        // Glitch bands over this row move their columns; where bands overlap, the first in the list
        // counts, so they are laid down last to first.
        for (auto band = rowShifts.rbegin(); band != rowShifts.rend(); ++band)
            if (y >= band->rowStart && y < band->rowEnd)
            {
                const int x0 = std::max (band->xMin, 0);
                const int x1 = std::min (band->xMax, W - 1);
                for (int x = x0; x <= x1; ++x)
                    source[x] = std::clamp (x - band->shift, x0, x1);
            }

        const int row = y * W;
        for (int x = 0; x < W; ++x)
        {
            const int from = source[x];
            const size_t src = (size_t) (row + from);
            const float f = std::max (overlayLayer[src], freshLayer[src]);
            const float a = std::max (frameLayer[src], afterglowLayer[src]);
            const float ice = iceLayer[src];
            const float R = colorR[src], G = colorG[src], B = colorB[src];
            const float c = std::max ({ R, G, B });
            const float b = (1.0f - 0.75f * std::min (f, 1.0f)) * a; // the afterglow dims under fresh light

            const size_t dst = (size_t) (row + x);
            float& cell = raster.intensity[dst];
            float* colour = &raster.colour[3 * dst];
            if (c > 0.02f && c >= f && c >= b)
            {
                const float v = std::min (c, 1.4f);
                if (v >= cell)
                {
                    cell = v;
                    colour[0] = R / c;
                    colour[1] = G / c;
                    colour[2] = B / c;
                }
            }
            else if (f > 0.01f && f >= b && ice * 0.55f <= f)
            {
                const float v = std::min (f + 0.3f * b, 1.6f);
                if (v >= cell)
                {
                    cell = v;
                    std::copy (freshColour, freshColour + 3, colour);
                }
            }
            else if (ice * 0.55f > b && ice * 0.55f > 0.01f)
            {
                const float v = ice * 0.55f;
                if (v >= cell)
                {
                    cell = v;
                    std::copy (iceColour, iceColour + 3, colour);
                }
            }
            else if (b > 0.004f)
            {
                cell = std::max (cell, b); // the phosphor's own colour
            }
        }
    }
}

//==============================================================================
// Marks straight into the raster: selection brackets, the band rectangle, the pointer cross.

void EchoScene::drawRasterMarks (ScreenBuffers& raster, const ScreenFrame& frame) const
{
    const auto plot = [&raster] (long x, long y, float v) {
        if (x >= 0 && x < W && y >= 0 && y < H)
            raster.plot ((int) x, (int) y, v);
    };

    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        if (! selected[k] || ! isEchoLive (i))
            continue;
        // A new selection's brackets pop in at 1.5 times their size and settle within 0.15 s, on the
        // frame's clock: they settle whether or not the pointer moves after the selection.
        const long cx = roundCell (prevScreenX[k]);
        const long cy = roundCell (prevScreenY[k]);
        const double e = frame.sceneClock - selectTime[k];
        const double w = e < 0.15 ? 1.0 + 0.5 * (1.0 - e / 0.15) : 1.0;
        const long h = roundCell (12.0 * w);
        for (int sx : { -1, 1 })
            for (int sy : { -1, 1 })
            {
                const long x = cx + sx * h;
                const long y = cy + sy * h;
                for (int t = 0; t <= 2; ++t)
                {
                    plot (x - sx * t, y, 0.85f);
                    plot (x, y - sy * t, 0.85f);
                }
            }
    }

    if (bandActive)
    {
        const long x0 = roundCell (std::min (bandStartX, bandEndX));
        const long x1 = roundCell (std::max (bandStartX, bandEndX));
        const long y0 = roundCell (std::min (bandStartY, bandEndY));
        const long y1 = roundCell (std::max (bandStartY, bandEndY));
        for (long x = std::max (x0, 0L); x <= std::min (x1, (long) W - 1); ++x)
            if (((x - x0) & 2) == 0)
            {
                plot (x, y0, 0.5f);
                plot (x, y1, 0.5f);
            }
        for (long y = std::max (y0, 0L); y <= std::min (y1, (long) H - 1); ++y)
            if (((y - y0) & 2) == 0)
            {
                plot (x0, y, 0.5f);
                plot (x1, y, 0.5f);
            }
    }

    if (frame.pointerInField && hoverIndex < 0 && dragMode == 0 && std::abs (frame.pointerX) < 1.0e6
        && std::abs (frame.pointerY) < 1.0e6)
    {
        const auto u = (long) std::floor (frame.pointerX);
        const auto v = (long) std::floor (frame.pointerY);
        for (long d = -4; d <= 4; ++d)
        {
            plot (u + d, v, 0.35f);
            plot (u, v + d, 0.35f);
        }
    }
}
} // namespace kesh
