// The traces of the engine's echo voices: a pass flashes where it starts, with a ring running out
// from where it was launched and the picture around it torn sideways like a glitching tape; each
// repeat flicks the picture again; then the trace fades in its type's own way.

#include "scenes/EchoScene.h"

#include "machine/MachineProcessor.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
constexpr double twoPi = 6.283185;

long floorCell (double v)
{
    return (long) std::floor (v);
}

long ceilCell (double v)
{
    return (long) std::ceil (v);
}

/** The glitch seed of voice v's pass. */
uint32_t glitchSeed (int serial, int voice)
{
    return (7u * (uint32_t) serial + 3u * (uint32_t) voice) & 0xFFFFu;
}
} // namespace

void EchoScene::drawVoiceTraces (double now)
{
    for (int v = 0; v < numEchoes; ++v)
    {
        EchoTrace& t = traces[(size_t) v];
        if (! t.active)
            continue;
        const double age = now - t.birthTime;

        if (! t.launchCleared)
        {
            // The ball's own glow streak under the launch is wiped once: every cell within 12 cells of
            // the segment from where the ball was 0.06 s before to where the pass starts.
            t.launchCleared = true;
            const double bx = t.backX, by = t.backY;
            const double dx = t.startX - bx, dy = t.startY - by;
            if (std::isfinite (bx) && std::isfinite (by) && std::isfinite (dx) && std::isfinite (dy))
            {
                const double length2 = std::max (dx * dx + dy * dy, 1.0);
                const long x0 = std::max (0L, floorCell (std::min (bx, t.startX) - 12.0));
                const long x1 = std::min ((long) layerWidth - 1, ceilCell (std::max (bx, t.startX) + 12.0));
                const long y0 = std::max (0L, floorCell (std::min (by, t.startY) - 12.0));
                const long y1 = std::min ((long) layerHeight - 1, ceilCell (std::max (by, t.startY) + 12.0));
                for (long y = y0; y <= y1; ++y)
                    for (long x = x0; x <= x1; ++x)
                    {
                        const double cx = (double) x, cy = (double) y;
                        const double u = std::clamp (((cx - bx) * dx + (cy - by) * dy) / length2, 0.0, 1.0);
                        const double ex = cx - (bx + u * dx), ey = cy - (by + u * dy);
                        if (ex * ex + ey * ey <= 144.0)
                        {
                            const auto cell = (size_t) (x + layerWidth * y);
                            freshLayer[cell] = 0.0f;
                            afterglowLayer[cell] = 0.0f;
                        }
                    }
            }
        }

        const bool flashing = age < 0.07 || t.sounding || (t.endTime >= 0.0 && now < t.endTime + 0.05);
        if (flashing)
            drawTraceFlash (v, age);
        else
            drawTraceFade (v, now, age);
    }
}

void EchoScene::drawTraceFlash (int v, double age)
{
    const EchoTrace& t = traces[(size_t) v];
    const double sx = t.startX, sy = t.startY;
    const uint32_t seed = glitchSeed (t.serial, v);

    // The flash pulses with each repeat: brightest at the launch, then brighter on even repeats.
    const int n = t.repeatCount != 0 ? t.repeatCount - 1 : (int) std::max (0.0, std::floor (age / 0.035));
    const double B = n == 0 ? 1.9 : (n % 2 != 0 ? 1.0 : 1.5);
    drawLayerRing (overlayLayer, sx, sy, 8.0, 64, std::min (0.9 * B, 1.6));
    drawLayerRing (overlayLayer, sx, sy, 7.2, 57, std::min (0.5 * B, 1.6));
    drawLayerRing (overlayLayer, sx, sy, 4.0, 32, std::min (0.42 * B, 1.6));
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            plotOverlayLayer (sx + i, sy + j, std::min (0.75 * B, 1.6));

    // The launch ring runs out from where the pass was launched at 1000 / 6 cells per second.
    if (n == 0)
        drawOverlayRing (t.originX, t.originY, 1000.0 * age / 6.0 + 3.0, 1.6);

    // The picture around the start tears sideways in bands of two or three rows.
    if (! std::isfinite (sx) || ! std::isfinite (sy))
        return;
    const double a = 8.0 * t.level + 3.0;
    const double factor = n == 0 ? 1.0 : 0.75;
    const int xMin = (int) std::max (0L, floorCell (sx - 22.0));
    const int xMax = (int) std::min (255L, ceilCell (sx + 22.0));
    int i = 0;
    for (long row = floorCell (sy - 10.0); (double) row < sy + 11.0; ++i)
    {
        const int rows = 2 + (int) ((seed + (uint32_t) n + (uint32_t) i) % 2u);
        const double z = flashGlitchHash (seed, i, n);
        const int shift = (int) roundCell (factor * a * (2.0 * z - 1.0));
        if (shift != 0)
            rowShifts.push_back ({ (int) row, (int) row + rows, xMin, xMax, shift });
        row += rows;
    }
}

void EchoScene::drawTraceFade (int v, double now, double age)
{
    EchoTrace& t = traces[(size_t) v];
    const double sx = t.startX, sy = t.startY;
    const uint32_t seed = glitchSeed (t.serial, v);
    if (t.progressAtRest < 0.0f)
        t.progressAtRest = std::min (t.progress, 0.95f);

    // Each repeat flicks the picture around the start for a moment; short repeats in finer bands.
    const double L = t.repeatLevel;
    if (t.repeatTime >= 0.0 && L > 0.02 && now - t.repeatTime < 0.045 && std::isfinite (sx) && std::isfinite (sy))
    {
        const double bpm = std::max (20.0, heard().getLastTempo());
        const double beats = bpm * t.repeatInterval / 60.0;
        const int q = beats < 0.09 ? 2 : (beats < 0.18 ? 3 : 4);
        drawOverlayRing (sx, sy, 9.0, 0.7 * L);
        const int xMin = (int) std::max (0L, floorCell (sx - 12.0 - 10.0 * L));
        const int xMax = (int) std::min (255L, ceilCell (sx + 12.0 + 10.0 * L));
        int j = 0;
        for (long row = floorCell (sy - 30.0); (double) row < sy + 30.0; row += q, ++j)
        {
            if (((j + t.repeatCount) % 3 + 3) % 3 == 0)
                continue;
            const double z = repeatGlitchHash (seed, j, t.repeatCount);
            const int shift = (int) roundCell (L * (7.0 * t.level + 2.0) * (2.0 * z - 1.0));
            if (shift != 0)
                rowShifts.push_back ({ (int) row, (int) row + q, xMin, xMax, shift });
        }
    }

    const double rest = t.progressAtRest;
    const double o = std::clamp ((t.progress - rest) / (1.0 - rest), 0.0, 1.0);
    const double K = std::pow (1.0 - o, 1.1);
    switch (t.type)
    {
        case 0:
        {
            // TAPE: the echo sinks and stretches.
            const double ex = sx + 1.5 * o * std::sin (9.0 * o);
            const double ey = sy + o * o * (10.0 * t.level + 8.0);
            const double ax = (1.0 - 0.28 * o) * 8.0;
            const double ay = (1.0 + 0.5 * o) * 8.0;
            for (int k = 0; k < 88; ++k)
            {
                const double a = twoPi * k / 88.0;
                plotAfterglowLayer (ex + ax * std::cos (a), ey + ay * std::sin (a), 0.85 * K);
            }
            drawLayerRing (afterglowLayer, ex, ey + 4.0 * o, 2.0, 16, 0.5 * K);
            break;
        }
        case 1:
        {
            // SPLICE: a ring that falls apart quarter by quarter, each quarter blinking before it goes.
            constexpr double vanish[4] = { 0.6, 0.2, 0.8, 0.4 };
            const bool blinkOff = ((long) std::floor (age / 0.04)) % 2 != 0;
            const double radius = 8.0 + 1.5 * std::floor (5.0 * o);
            const int n = std::max (16, (int) (8.0 * radius));
            const double turn = (double) ((7u * (uint32_t) t.serial + 3u * (uint32_t) v) & 7u) / 32.0;
            for (int k = 0; k < n; ++k)
            {
                const double u = (turn + (double) k / n) * 4.0;
                if (u - std::floor (u) < 0.3)
                    continue;
                const double point = vanish[(int) std::fmod (std::floor (u), 4.0)];
                if (o > point || (o >= point - 0.12 && blinkOff))
                    continue;
                const double a = twoPi * k / n;
                plotFrameLayer (sx + radius * std::cos (a), sy + radius * std::sin (a), 0.9);
            }
            break;
        }
        case 2:
        {
            // CLOCK: a ring of pixels that coarsens.
            constexpr int blockSize[4] = { 2, 3, 4, 6 };
            constexpr double brightness[4] = { 0.95, 0.75, 0.5, 0.28 };
            const int step = std::min ((int) std::floor (4.0 * o), 3);
            const int c = blockSize[step];
            for (int i = -8 - c; i <= 8 + c; i += c)
                for (int j = -8 - c; j <= 8 + c; j += c)
                {
                    if (! (std::abs (std::hypot (c / 2.0 + i, c / 2.0 + j) - 8.0) < 0.6 * c))
                        continue;
                    for (int bj = 0; bj < c; ++bj)
                        for (int bi = 0; bi < c; ++bi)
                            plotFrameLayer (sx + i + bi, sy + j + bj, brightness[step]);
                }
            break;
        }
        default:
        {
            // SHIMMER: six sparks that rise and spread, twinkling, over a faint trail.
            const double faint = 0.35 * K;
            for (int k = 0; k <= 5; ++k)
            {
                const double r = k - 2.5;
                const double A = 0.5 * r - 1.5708;
                const double px = sx + (1.0 + 0.4 * o) * 8.0 * std::cos (A) + 3.0 * r * o;
                const double py = sy + 8.0 * std::sin (A) - (1.0 + t.level) * ((k % 3) * 8.0 + 18.0) * o;
                const double w = 0.4 * std::cos (20.0 * o + 1.7 * k) + 0.6;
                plotOverlayLayer (px, py, 1.3 * w * K);
                plotOverlayLayer (px - 1.0, py, 0.5 * w * K);
                plotOverlayLayer (px + 1.0, py, 0.5 * w * K);
                plotOverlayLayer (px, py - 1.0, 0.5 * w * K);
                plotOverlayLayer (px, py + 1.0, 0.5 * w * K);
                plotAfterglowLayer (px, py + 1.0, faint);
            }
            if (o < 0.25)
                for (int k = 0; k < 64; ++k)
                    if ((12 * k / 64) % 2 == 1)
                    {
                        const double a = twoPi * k / 64.0;
                        plotFrameLayer (sx + 8.0 * std::cos (a), sy + 8.0 * std::sin (a), (1.0 - 4.0 * o) * 0.8);
                    }
            break;
        }
    }
}
} // namespace kesh
