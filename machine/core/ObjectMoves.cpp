/*
 * Computes how far a driven object's move shifts it from its recorded position at a given song
 * beat. moveOffset takes the phase from movePhase and the amount from a preset table or the move
 * depth. It shapes a sine for a sweep or swell, two hashed value-noise curves for a wander, or a
 * lift for a kick; moveOffsetWithGlide adds the fading glide. Every result depends only on the
 * model and the beat. With moveVariant the offsets keep the object inside the field; otherwise the
 * amounts are capped by speed.
 */
#include "machine/core/ObjectMoves.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double cellX = 1.0 / 228.0;
constexpr double swellLimit = 0.48264705882352943; // half the level range less one cell
constexpr double levelLow = 0.027352941176470587;  // 0.02 plus one cell
constexpr double levelHigh = 0.9926470588235294;   // 1 less one cell
constexpr double kickLimit = 0.9652941176470589;   // the level range 0.98 less two cells

int clampIndex (int value, int high)
{
    return value < 0 ? 0 : (value > high ? high : value);
}

double clampTo (double value, double low, double high)
{
    return std::min (std::max (value, low), high);
}

/** Per-object constants of the free-running preset wander: rate R, swing period L and phase f. */
struct FreeRunning
{
    double rateSeconds, swingSeconds, swingPhase;
};

FreeRunning freeRunning (int object)
{
    // Rate 1.9..3.0 s, swing period 20..40 s and phase -π..π, fixed per object by hashSigned with
    // b 9, 10 and 11.
    return { 1.9 + 1.1 * (hashSigned (object, 9, 0) + 1.0) / 2.0,
             20.0 + 20.0 * (hashSigned (object, 10, 0) + 1.0) / 2.0, pi * hashSigned (object, 11, 0) };
}

bool isPresetFreeRunning (const ObjectMotion& r)
{
    // Only preset moves, with no depth, whose length index lies outside 0..6 are free-running.
    return r.moveDepth < 0.0 && (r.moveLength < 0 || r.moveLength > 6);
}
} // namespace

double hashSigned (int a, int b, uint64_t c)
{
    // a and b combine as 2a + 1 + b, so (0, 2) and (1, 0) give the same key 3.
    const auto k = static_cast<int32_t> (2u * static_cast<uint32_t> (a) + 1u + static_cast<uint32_t> (b));
    uint64_t z = static_cast<uint64_t> (static_cast<int64_t> (k)) * 0xc2b2ae3d27d4eb4fULL ^ c * 0x9e3779b97f4a7c15ULL;
    z ^= z >> 31;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits times 2^-52 lie in [0, 2), so the result lies in [-1, 1).
    return static_cast<double> (z >> 11) * 0x1.0p-52 - 1.0;
}

uint64_t hashStep (double wholeValue)
{
    // Exactly representable bounds of the int64 range: [-2^63, 2^63).
    if (! (wholeValue >= -9223372036854775808.0 && wholeValue < 9223372036854775808.0))
        return 0;
    return static_cast<uint64_t> (static_cast<int64_t> (wholeValue));
}

double valueNoise (int object, int b, double u)
{
    const double base = std::floor (u);
    const uint64_t step = hashStep (base);
    const double h0 = hashSigned (object, b, step);
    const double h1 = hashSigned (object, b, step + 1);
    const double w = u - base;
    // Smoothstep blend of the hashes at the integers around u: u = 2.5 gives the midpoint of the
    // values at 2 and 3, and the curve is flat at every integer.
    return h0 + (h1 - h0) * w * w * (3.0 - 2.0 * w);
}

double movePeriodBeats (const ObjectMotion& r, double tempo)
{
    if (r.moveDepth < 0.0)
    {
        if (r.moveLength >= 0 && r.moveLength <= 6)
            return moveLengthBeats[r.moveLength];
        // Free-running preset: 2.5 seconds in beats, 5 beats at 120 BPM.
        return tempo * 2.5 / 60.0;
    }
    if (r.moveSync)
        return r.moveNoteBeats;
    // 0.4 Hz at 120 BPM gives 120 / 24 = 5 beats.
    return tempo / (r.moveRate * 60.0);
}

double movePhase (const MotionModel& m, const ObjectMotion& r, int object, double beat)
{
    if (r.moveDepth >= 0.0 && ! r.moveSync)
        return (beat - m.anchorBeat) * 60.0 / m.tempo * r.moveRate + r.movePhase;
    if (isPresetFreeRunning (r))
    {
        const double s = (beat - m.phaseOrigin) * 60.0 / m.tempo;
        const auto f = freeRunning (object);
        const double L = f.swingSeconds;
        // The phase speed is (1 + sin(2πs/L + f)/4)/R cycles per second, swinging between 0.75/R
        // and 1.25/R. Subtracting cos f makes the warp zero at s = 0.
        return (s - (std::cos (2.0 * pi * s / L + f.swingPhase) - std::cos (f.swingPhase)) * L / (8.0 * pi))
            / f.rateSeconds;
    }
    // Synced and preset-length moves count whole periods from phaseOrigin.
    return (beat - m.phaseOrigin) / movePeriodBeats (r, m.tempo);
}

double kickAmount (const ObjectMotion& r, bool moveVariant)
{
    double amount;
    if (r.moveDepth < 0.0)
        amount = kickAmounts[clampIndex (r.moveAmount, 2)];
    else
    {
        const double d = r.moveDepth;
        // Same curve as depthToAmount over kickAmounts: depth 0.25 gives 0.15, 0.5 gives 0.3, and
        // 1 gives 0.5.
        amount = d < 0.25 ? d * 0.6 : (d < 0.5 ? 0.15 + (d - 0.25) * 0.6 : 0.3 + (d - 0.5) * 0.4);
    }
    return moveVariant ? clampTo (amount, 0.0, kickLimit) : amount;
}

double sweepAmount (const ObjectMotion& r)
{
    return r.moveDepth < 0.0 ? sweepAmounts[clampIndex (r.moveAmount, 2)] : depthToAmount (r.moveDepth, sweepAmounts);
}

double swellAmount (const ObjectMotion& r)
{
    return r.moveDepth < 0.0 ? swellAmounts[clampIndex (r.moveAmount, 2)] : depthToAmount (r.moveDepth, swellAmounts);
}

void moveOffset (const MotionModel& m, const ObjectMotion& r, int object, double beat, bool moveVariant, double& dx,
                 double& dy)
{
    dx = 0.0;
    dy = 0.0;
    if (! r.driven || r.moveKind < 1 || r.moveKind > 4)
        return;
    if (r.moveKind == 4)
    {
        if (moveVariant)
            dy = std::max (std::min (levelHigh - kickAmount (r, true), r.level), 0.02) - r.level;
        return;
    }

    const double e = movePhase (m, r, object, beat);
    if (moveVariant)
    {
        const double ax = clampTo (sweepAmount (r), 0.0, 0.5 - cellX);
        // The centre moves inward so the swing stays one cell inside the field. x = 0.05 with ax =
        // 0.12 centres at about 0.1244, adding 0.0744 to dx.
        const double centreX = clampTo (r.x, cellX + ax, 1.0 - cellX - ax);
        switch (r.moveKind)
        {
            case 1: dx = std::sin (2.0 * pi * e) * ax + (centreX - r.x); break;
            case 2:
            {
                const double ay = clampTo (swellAmount (r), 0.0, swellLimit);
                const double centreY = clampTo (r.level, levelLow + ay, levelHigh - ay);
                dy = std::sin (2.0 * pi * e) * ay + (centreY - r.level);
                break;
            }
            default:
            {
                const double ay = clampTo (0.75 * swellAmount (r), 0.0, swellLimit);
                const double centreY = clampTo (r.level, levelLow + ay, levelHigh - ay);
                dx = valueNoise (object, 0, e) * ax + (centreX - r.x);
                // The vertical noise uses another hash stream and a stretched, shifted phase, so
                // it does not repeat the horizontal one.
                dy = valueNoise (object, 1, 1.13 * e + 0.37) * ay + (centreY - r.level);
                break;
            }
        }
        return;
    }

    // Plain formulas: the amount is limited so that the move never outruns 2.4 units per second.
    const double P = isPresetFreeRunning (r) ? freeRunning (object).rateSeconds / 1.25
                                             : movePeriodBeats (r, m.tempo) * 60.0 / m.tempo;
    // A sine of amplitude A and period P peaks at speed 2πA/P, so A ≤ v keeps it within 2.4 per
    // second. For a free-running preset P is its shortest period, R/1.25.
    const double v = 2.4 * P / (2.0 * pi);
    switch (r.moveKind)
    {
        case 1: dx = std::sin (2.0 * pi * e) * std::min (v, sweepAmount (r)); break;
        case 2: dy = std::sin (2.0 * pi * e) * std::min (v, swellAmount (r)); break;
        default:
            dx = valueNoise (object, 0, e) * std::min (2.4 * P / 1.5, sweepAmount (r));
            dy = valueNoise (object, 1, 1.13 * e + 0.37) * std::min (2.4 * P / 1.695, 0.75 * swellAmount (r));
            break;
    }
}

void moveOffsetWithGlide (const MotionModel& m, int object, double beat, bool moveVariant, double& dx, double& dy)
{
    const ObjectMotion& r = m.objects[object];
    moveOffset (m, r, object, beat, moveVariant, dx, dy);
    if (! r.driven || ! (r.glideBeats > 0.0))
        return;
    // While paused the glide stays at full strength.
    const double elapsed = m.paused ? 0.0 : beat - m.anchorBeat;
    const double c = raisedCosineFade (elapsed, r.glideBeats);
    if (moveVariant)
    {
        double dx0, dy0;
        moveOffset (m, r, object, m.anchorBeat, true, dx0, dy0);
        // Blends from the anchor's offset plus glide at c = 1 to the live move at c = 0, so the
        // shown position starts where it was at the anchor.
        dx = (dx0 + r.glideX) * c + (1.0 - c) * dx;
        dy = (dy0 + r.glideY) * c + (1.0 - c) * dy;
    }
    else
    {
        dx += c * r.glideX;
        dy += c * r.glideY;
    }
}

void setGlideLength (ObjectMotion& r, double tempo)
{
    // Both offsets under 1e-12, or NaN, mean no glide, and all three fields are cleared.
    if (! (std::fabs (r.glideX) >= 1e-12) && ! (std::fabs (r.glideY) >= 1e-12))
    {
        r.glideX = r.glideY = r.glideBeats = 0.0;
        return;
    }
    const double seconds =
        std::max ({ 0.2, std::fabs (r.glideX) * (pi / 2.0) / 2.4, std::fabs (r.glideY) * (pi / 2.0) / 2.4 });
    r.glideBeats = tempo / 60.0 * seconds;
}
} // namespace kesh
