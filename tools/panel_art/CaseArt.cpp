/*
 * Procedurally renders an image of the device case as seen from above under a studio light.
 * buildSurface fills per-pixel planes (height, linear albedo, gloss strength, shininess, emitted
 * light and a thumbwheel index) by layering signed-distance shapes placed by the layout constants.
 * printStrip and printBadge draw captions and emblem with JUCE into transparent images, which
 * applyPrint blends into albedo and gloss. castShadows marches the finished heightfield towards
 * the light, and renderCase then shades every pixel and writes sRGB bytes. The steps must run in
 * that order, since shading reads the completed surface, print and shadows; forEachRow spreads the
 * per-row loops over threads that each write only their own rows.
 */
#include "tools/panel_art/CaseArt.h"

#include "tools/panel_art/ArtKit.h"
#include "tools/panel_art/PanelLayout.h"

#include <atomic>
#include <thread>

namespace art
{
using namespace layout;

// Runs body once for each row index from 0 to rows - 1 on up to four threads and returns only
// after all have joined. A shared atomic counter hands each free thread the next unclaimed row, so
// rows finish in no fixed order and body must tolerate concurrent calls for different rows.
// hardware_concurrency may report 0, so the max keeps at least one worker; rows of 0 or less never
// call body.
void forEachRow (int rows, const std::function<void (int)>& body)
{
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;
    const int count = std::max (1, std::min (4, static_cast<int> (std::thread::hardware_concurrency())));
    for (int i = 0; i < count; ++i)
        workers.emplace_back ([&] {
            // next++ is an atomic fetch-and-add returning the old value, so no two threads get the
            // same row; a thread leaves once it draws an index at or past rows.
            for (int y = next++; y < rows; y = next++)
                body (y);
        });
    for (auto& w : workers)
        w.join();
}

// The caption face, sized and spaced by the layout's captionHeight and captionKerning.
juce::Font captionFont (const juce::Typeface::Ptr& face)
{
    return juce::Font (face).withHeight (captionHeight).withExtraKerningFactor (captionKerning);
}

namespace
{
// Materials (sRGB as written; converted to linear light where used).
constexpr uint32_t floorColour = 0x141311;
// Each is turned into linear Rgb with hexColour before it is mixed or lit.
constexpr uint32_t caseColour = 0xcfc6b0;
constexpr uint32_t stripColour = 0xc7bda6;
constexpr uint32_t surroundColour = 0x1b1b1c;
constexpr uint32_t tubeColour = 0x262a29;
constexpr uint32_t capColour = 0xdcd5c4;
constexpr uint32_t slotColour = 0x1a1816;
constexpr uint32_t drumColour = 0x4a4743;
constexpr uint32_t badgeColour = 0x2a2a2c;
constexpr uint32_t ringColour = 0x9c9a93;

/** The light that shades surfaces (from the upper left, 40 degrees up) and its half vector. */
struct Light
{
    // (x, y, z) is the unit vector towards the light and (hx, hy, hz) the unit half vector between
    // it and the view direction (0, 0, 1).
    float x, y, z, hx, hy, hz;
    Light()
    {
        const float el = 40.0f * juce::MathConstants<float>::pi / 180.0f;
        const float len = std::hypot (lightDx, lightDy);
        // The horizontal part points against (lightDx, lightDy) and is scaled by cos 40°, so with
        // z = sin 40° ≈ 0.643 the vector has unit length.
        x = -lightDx / len * std::cos (el);
        y = -lightDy / len * std::cos (el);
        z = std::sin (el);
        // Because the light vector is unit length, adding the view vector only adds 1 to z; hl
        // normalises that sum.
        const float hl = std::sqrt (x * x + y * y + (z + 1) * (z + 1));
        hx = x / hl;
        hy = y / hl;
        hz = (z + 1) / hl;
    }
};

// One full-size plane per shaded quantity; shine starts at 10 everywhere, and wheel holds 0 or a
// thumbwheel index 1 to 3 stored as float.
struct Surface
{
    Plane height, r, g, b, ks, shine, er, eg, eb, wheel;
    Surface (int w, int h)
        : height (w, h), r (w, h), g (w, h), b (w, h), ks (w, h), shine (w, h, 10), er (w, h), eg (w, h), eb (w, h),
          wheel (w, h)
    {
    }
    void setAlbedo (int x, int y, Rgb c)
    {
        r.at (x, y) = c.r;
        g.at (x, y) = c.g;
        b.at (x, y) = c.b;
    }
    Rgb albedo (int x, int y) const { return { r.at (x, y), g.at (x, y), b.at (x, y) }; }
};

/** Plastic's slow mottling and fine grain, as a brightness factor. */
float plasticTone (float px, float py, uint32_t seed)
{
    // Two noise layers at 160 px and 9 px scales, weighted 0.025 and 0.012, with different seeds
    // so the layers are not correlated; the result multiplies albedo around 1.
    return 1.0f + 0.025f * fbm (px / 160.0f, py / 160.0f, seed, 3) + 0.012f * fbm (px / 9.0f, py / 9.0f, seed + 7, 2);
}

/** Height of a thumbwheel's surface (smooth cylinder) at row py; the ribs are shaded separately. */
float wheelHeight (const Wheel& w, float py, float top)
{
    // s is the sine of the angle from the drum's axis, clamped to keep the square root real; the
    // surface drops by radius·(1 − cos), so py = cy gives top and py = cy ± radius gives top −
    // radius.
    const float s = std::clamp ((py - w.cy) / w.radius, -1.0f, 1.0f);
    return top - w.radius * (1.0f - std::sqrt (1.0f - s * s));
}

/** Shades a ribbed drum turning about a horizontal axis, supersampled along the rows so that the
    foreshortened ribs near the top and bottom do not alias. */
Rgb shadeWheel (const Wheel& w, float px, float py, float visibility, const Light& light)
{
    // Only the y and z parts of the normal are used, since the drum turns about a horizontal axis;
    // eight sub-rows are shaded and averaged.
    const Rgb base = hexColour (drumColour);
    const float twoPi = juce::MathConstants<float>::twoPi;
    Rgb sum;
    constexpr int subRows = 8;
    for (int i = 0; i < subRows; ++i)
    {
        // Sub-rows sit evenly inside the pixel: i = 0 gives py − 0.4375 and i = 7 gives py +
        // 0.4375.
        const float sy = py - 0.5f + (static_cast<float> (i) + 0.5f) / subRows;
        // The ±0.999 clamp keeps asin finite and away from the drum's silhouette, where ribs would
        // collapse to zero width.
        const float s = std::clamp ((sy - w.cy) / w.radius, -0.999f, 0.999f);
        const float theta = std::asin (s);
        // phase counts ribs around a full turn, so one rib spans 2π/ribs radians of theta, and f
        // is the position within the current rib.
        const float phase = theta * static_cast<float> (w.ribs) / twoPi;
        const float f = phase - std::floor (phase);
        // A rib: rising flank, flat top, falling flank, narrow dark valley.
        float tilt = 0.0f, occlusion = 1.0f;
        if (f < 0.22f)
            tilt = -0.75f;
        else if (f < 0.58f)
            tilt = 0.0f;
        else if (f < 0.80f)
            tilt = 0.75f;
        else
            occlusion = 0.45f;
        const float phi = theta + tilt;
        const float ny = std::sin (phi), nz = std::cos (phi);
        // Dividing by light.z makes a surface facing straight up score exactly 1, matching the
        // heightfield shading in renderCase.
        const float lambert = std::max (0.0f, ny * light.y + nz * light.z) / light.z;
        const float spec = std::pow (std::max (0.0f, ny * light.hy + nz * light.hz), 24.0f) * 0.22f;
        // The drum's ends are rounded off: darker towards its sides.
        const float across = std::abs (px - w.cx) / w.halfWidth;
        const float ends = 1.0f - 0.45f * smoothstep (0.7f, 1.0f, across);
        // 0.26 is unlit fill; only the direct part scales with visibility, and the valley's
        // occlusion and the rounded ends darken both.
        const float light1 = (0.26f + 0.85f * lambert * visibility) * occlusion * ends;
        sum = sum + base * light1 + Rgb { spec, spec, spec } * (visibility * occlusion * ends);
    }
    return sum * (1.0f / subRows);
}

// Maps indices 1 to 3 to the layout's three wheels and anything else, including 0 for no wheel, to
// nullptr; renderCase relies on that null to pick heightfield shading.
const Wheel* wheelAt (int index)
{
    static const Wheel wheels[] = { driveWheel, outputWheel, mixWheel };
    return index >= 1 && index <= 3 ? &wheels[index - 1] : nullptr;
}

/** Builds heights, albedo, gloss and light emission of the whole case. */
void buildSurface (Surface& s, const CaseLook& look, const Plane& tube)
{
    // Each pixel starts as mottled floor and is overlaid in order by case, screen opening, strip
    // and the strip's parts, each blended by its own coverage so edges are antialiased and later
    // parts win where they overlap.
    const Rgb floorLin = hexColour (floorColour), caseLin = hexColour (caseColour), stripLin = hexColour (stripColour);
    const Rgb surroundLin = hexColour (surroundColour), tubeLin = hexColour (tubeColour);
    const Rgb capLin = hexColour (capColour), slotLin = hexColour (slotColour), badgeLin = hexColour (badgeColour);
    const Rgb ringLin = hexColour (ringColour);
    // Unlit lens colours for the power and eq lamps.
    const Rgb powerLensOff = hexColour (0x1d2c1f), eqLensOff = hexColour (0x3a2414);

    forEachRow (caseHeight, [&] (int y) {
        for (int x = 0; x < caseWidth; ++x)
        {
            const float px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
            float h = 0.0f, ks = 0.03f, shine = 8.0f;
            Rgb alb = floorLin * (1.0f + 0.15f * fbm (px / 70.0f, py / 70.0f, 11, 3));
            Rgb emit;
            int wheel = 0;

            // Inner half-extents are reduced by caseRadius so the rounded outline keeps a
            // half-size of 880 by 580 about (900, 600); sdCase is negative inside, as its use as
            // -sdCase inward depth shows.
            const float sdCase = sdRoundRect (px, py, 900, 600, 880 - caseRadius, 580 - caseRadius, caseRadius);
            const float covCase = coverage (sdCase);
            if (covCase > 0.0f)
            {
                // The case rises to 24 height units across a 14 px rounded rim from its outline.
                float hc = 24.0f * roundedEdge (-sdCase, 14.0f);
                Rgb ac = caseLin * plasticTone (px, py, 21);
                float kc = 0.16f, sc = 26.0f;

                // The bezel slopes down into the screen opening, which holds the tube.
                // Two pixels wider than the screen all round, so that the glass's rectangle is dark to its
                // very edge even after JPEG blurs the bright chamfer.
                const float sdOpen =
                    sdBox (px, py, screenX - 2, screenY - 2, screenX + screenW + 2, screenY + screenH + 2, 8);
                // Within 40 px outside the opening the bezel is lowered quadratically: 10 units at
                // the edge, 2.5 at 20 px, none at 40 px.
                if (sdOpen > 0.0f && sdOpen < 40.0f)
                {
                    const float u = sdOpen / 40.0f;
                    hc -= 10.0f * (1.0f - u) * (1.0f - u);
                }
                const float covOpen = coverage (sdOpen);
                if (covOpen > 0.0f)
                {
                    // t is the screen shape's coverage from renderCase's tube plane; the dome
                    // peaks at (750, 600), so hin runs from 6 + 5.5t at the centre to 6 + 1.5t
                    // where nx = ny = 1.
                    const float t = tube.at (x, y);
                    const float nx = (px - 750.0f) / 645.0f, ny = (py - 600.0f) / 495.0f;
                    const float dome = 1.0f - 0.5f * (nx * nx + ny * ny);
                    const float hin = 6.0f + t * (1.5f + 4.0f * dome);
                    // A dark gasket where the bezel meets the surround.
                    const float gasket = smoothstep (5.0f, 1.0f, -sdOpen);
                    Rgb ain = mix (surroundLin * (1.0f + 0.08f * fbm (px / 30.0f, py / 30.0f, 31, 2)),
                                   tubeLin * (1.0f + 0.03f * fbm (px / 80.0f, py / 80.0f, 37, 2)), t);
                    ain = ain * (1.0f - 0.5f * gasket);
                    // Each property moves towards the inner value by covOpen, the a + (b − a)·cov
                    // pattern used for every layer below.
                    hc = hc + (hin - hc) * covOpen;
                    ac = mix (ac, ain, covOpen);
                    kc = kc + (0.03f - kc) * covOpen;
                    sc = sc + (12.0f - sc) * covOpen;
                }

                // The raised control strip and everything on it.
                const float sdStrip = sdBox (px, py, stripLeft, stripTop, stripRight, stripBottom, 14);
                const float covStrip = coverage (sdStrip);
                if (covStrip > 0.0f)
                {
                    // The strip's own layer: hs, as, ks2 and sh2 collect all its parts and are
                    // blended into the case only once, by covStrip.
                    float hs = 5.0f * roundedEdge (-sdStrip, 5.0f);
                    Rgb as = stripLin * plasticTone (px, py, 41);
                    float ks2 = 0.14f, sh2 = 24.0f;
                    const float top = 5.0f; // the strip's surface, above the case's

                    // Power button: printed outline, cap standing in the well.
                    const float sdOutline = sdRoundRect (px, py, powerCx, powerCy, powerQx, powerQy, powerR);
                    // Only pixels within 4 px outside the outline or inside it are touched; the
                    // Gaussian line gives a 0.5 deep, 42% darker groove at the outline and about
                    // 46% of that one pixel away.
                    if (sdOutline < 4.0f)
                    {
                        const float line = std::exp (-(sdOutline * sdOutline) / 1.3f);
                        hs -= 0.5f * line;
                        as = as * (1.0f - 0.42f * line);
                        const float sdWell = sdRoundRect (px, py, wellCx, wellCy, wellQx, wellQy, wellR);
                        const float covCap = coverage (sdWell);
                        if (covCap > 0.0f)
                        {
                            const float dx = (px - wellCx) / 40.0f, dy = (py - wellCy) / 40.0f;
                            const float dish = 0.7f * (1.0f - (dx * dx + dy * dy));
                            // The cap rises 9.5 over its first inward pixel and a further 4.5 from
                            // 1 to 6 px in, then a dish up to 0.7 deep at the centre, fading to
                            // nothing 40 px out, is carved from 4 to 10 px in.
                            const float capH = 9.5f * clamp01 (-sdWell) + 4.5f * smoothstep (1.0f, 6.0f, -sdWell)
                                - dish * smoothstep (4, 10, -sdWell);
                            // 5 + capH is measured from the case surface, so the cap replaces the
                            // strip's height rather than adding to it.
                            hs = hs + (5.0f + capH - hs) * covCap;
                            as = mix (as, capLin * plasticTone (px, py, 43), covCap);
                            ks2 = ks2 + (0.22f - ks2) * covCap;
                            sh2 = sh2 + (34.0f - sh2) * covCap;
                        }
                    }

                    // Lamps: a bright ring round a domed lens.
                    const auto lamp = [&] (float cx, float cy, float lensR, Rgb lensOff, bool lit, Rgb glow) {
                        const float d = std::hypot (px - cx, py - cy);
                        if (d > lensR + 8.0f)
                            return;
                        const float ringOuter = lensR + 3.0f;
                        // The extra half pixel lets coverage fade the ring's outer edge.
                        if (d < ringOuter + 0.5f)
                        {
                            const float covRing = coverage (d - ringOuter);
                            if (d > lensR)
                            {
                                const float u = (d - lensR) / 3.0f;
                                hs += covRing * 1.4f * std::sin (juce::MathConstants<float>::pi * u);
                                as = mix (as, ringLin, covRing);
                                ks2 = ks2 + (0.55f - ks2) * covRing;
                                sh2 = 40.0f;
                            }
                            const float covLens = coverage (d - lensR);
                            if (covLens > 0.0f)
                            {
                                const float u = d / lensR;
                                hs += covLens * 1.2f * (1.0f - u * u);
                                as = mix (as, lensOff, covLens);
                                ks2 = ks2 + (0.6f - ks2) * covLens;
                                sh2 = 90.0f;
                            }
                        }
                        // Light is emitted, not reflected: the core runs from 1.15 at the lens
                        // centre to 0.65 at its rim, and outside the lens a halo starts at 0.22
                        // and falls to 0.22·e⁻¹ ≈ 0.08 three pixels out.
                        if (lit)
                        {
                            const float u = d / lensR;
                            const float core = coverage (d - lensR) * (1.15f - 0.5f * u * u);
                            const float halo = 0.22f * std::exp (-((d - lensR) * (d - lensR)) / 9.0f);
                            emit = emit + glow * (core + (d > lensR ? halo : 0.0f));
                        }
                    };
                    lamp (powerLampX, powerLampY, 8.5f, powerLensOff, look.powerLampLit, Rgb { 0.16f, 0.95f, 0.26f });
                    lamp (eqLampX, eqLampY, 6.5f, eqLensOff, look.eqLampLit, Rgb { 1.0f, 0.36f, 0.05f });

                    // Character switch slot with its rail.
                    const float sdSlot = sdBox (px, py, slotLeft, slotTop, slotRight, slotBottom, 9);
                    // The slot sinks up to 10 units over a 3 px edge; the rail is full within 2 px
                    // of the slot's centre line, gone beyond 3.5 px, and fades in from 1 to 8 px
                    // inside the edge, lifting 1.2 units with a lighter, glossier colour.
                    if (sdSlot < 1.0f)
                    {
                        const float covSlot = coverage (sdSlot);
                        const float depth = 10.0f * roundedEdge (-sdSlot, 3.0f);
                        const float rail = smoothstep (3.5f, 2.0f, std::abs (py - 0.5f * (slotTop + slotBottom)))
                            * smoothstep (1.0f, 8.0f, -sdSlot);
                        hs -= covSlot * (depth - 1.2f * rail);
                        as = mix (as, mix (slotLin, hexColour (0x5a5750), rail), covSlot);
                        ks2 = ks2 + (0.05f + 0.3f * rail - ks2) * covSlot;
                    }

                    // Eq push button with a printed outline.
                    const float sdEqLine = sdBox (px, py, eqLeft - 6, eqTop - 6, eqRight + 6, eqBottom + 6, 9);
                    if (sdEqLine < 4.0f)
                    {
                        const float line = std::exp (-(sdEqLine * sdEqLine) / 1.3f);
                        hs -= 0.5f * line;
                        as = as * (1.0f - 0.42f * line);
                        const float sdEq = sdBox (px, py, eqLeft, eqTop, eqRight, eqBottom, 6);
                        const float covEq = coverage (sdEq);
                        if (covEq > 0.0f)
                        {
                            // A pressed button stands 1.8 above the strip instead of 7, and its
                            // cap is 10% darker.
                            const float raise = look.eqPressed ? 1.8f : 7.0f;
                            hs = hs + (5.0f + raise * roundedEdge (-sdEq, 3.5f) - hs) * covEq;
                            as = mix (as, capLin * plasticTone (px, py, 47) * (look.eqPressed ? 0.9f : 1.0f), covEq);
                            ks2 = ks2 + (0.22f - ks2) * covEq;
                            sh2 = 34.0f;
                        }
                    }

                    // Thumbwheel openings: a dark recess with the drum in it.
                    for (int i = 1; i <= 3; ++i)
                    {
                        // Holes more than 1 px away are skipped; covDrum is 1 inside the drum's
                        // half-width with a one-pixel ramp, and beside the drum the recess sits 40
                        // units below the strip top.
                        const Wheel& w = *wheelAt (i);
                        const float sdHole = sdBox (px, py, w.holeLeft, w.holeTop, w.holeRight, w.holeBottom, 5);
                        if (sdHole > 1.0f)
                            continue;
                        const float covHole = coverage (sdHole);
                        const float covDrum = clamp01 (w.halfWidth + 0.5f - std::abs (px - w.cx));
                        const float hDrum = wheelHeight (w, py, top - 1.5f);
                        const float hIn = covDrum * hDrum + (1.0f - covDrum) * (top - 40.0f);
                        hs = hs + (hIn - hs) * covHole;
                        as = mix (as, mix (slotLin * 0.6f, hexColour (drumColour), covDrum), covHole);
                        ks2 = ks2 + (0.05f - ks2) * covHole;
                        // Marks pixels renderCase shades as a turning drum; if holes overlapped,
                        // the highest index found would win.
                        if (covHole > 0.5f && covDrum > 0.0f)
                            wheel = i;
                    }

                    // The maker's badge: a brushed dark plate.
                    const float sdBadge = sdBox (px, py, badgeLeft, badgeTop, badgeRight, badgeBottom, 7);
                    if (sdBadge < 1.0f)
                    {
                        const float covBadge = coverage (sdBadge);
                        // Value noise stretched along x (px/60 against py·1.7) gives horizontal
                        // streaks, and white noise per 9 px column and row adds fine brushing.
                        const float brushed = 1.0f + 0.10f * valueNoise (px / 60.0f, py * 1.7f, 53)
                            + 0.05f * whiteNoise (static_cast<int> (px / 9), y, 57);
                        hs += covBadge * 2.5f * roundedEdge (-sdBadge, 2.5f);
                        as = mix (as, badgeLin * brushed, covBadge);
                        ks2 = ks2 + (0.32f - ks2) * covBadge;
                        sh2 = sh2 + (16.0f - sh2) * covBadge;
                    }

                    hc += covStrip * hs;
                    ac = mix (ac, as, covStrip);
                    kc = kc + (ks2 - kc) * covStrip;
                    sc = sc + (sh2 - sc) * covStrip;
                }

                // The soft reflection of a large window across the bezel's glossy plastic.
                {
                    // A Gaussian band 0.16 wide along the diagonal px/W + py/H = 0.62, cut off
                    // between x = 1300 and 1500 and kept off the opening and strip; as emission it
                    // is untouched by shadows.
                    const float u = (px / caseWidth + py / caseHeight) - 0.62f;
                    const float band = std::exp (-(u * u) / (0.16f * 0.16f)) * smoothstep (1500.0f, 1300.0f, px);
                    const float where = covCase * (1.0f - coverage (sdOpen)) * (1.0f - covStrip);
                    emit = emit + Rgb { 0.030f, 0.029f, 0.027f } * (band * where);
                }

                // Fine orange-peel texture of moulded plastic.
                hc += 0.10f * fbm (px / 2.2f, py / 2.2f, 61, 2);

                // Outside the case these blends leave the floor's height 0 and its albedo, gloss
                // and shininess.
                h = hc * covCase;
                alb = mix (alb, ac, covCase);
                ks = ks + (kc - ks) * covCase;
                shine = shine + (sc - shine) * covCase;
            }

            s.height.at (x, y) = h;
            s.setAlbedo (x, y, alb);
            s.ks.at (x, y) = ks;
            s.shine.at (x, y) = shine;
            s.er.at (x, y) = emit.r;
            s.eg.at (x, y) = emit.g;
            s.eb.at (x, y) = emit.b;
            // Stored as float in a Plane and cast back to int by renderCase.
            s.wheel.at (x, y) = static_cast<float> (wheel);
        }
    });
}

/** Soft shadows of the heightfield in the light's direction: 1 lit, 0 fully shadowed. The
    power button's long shadow fades out before the strip's right edge, where the editor stops
    removing it. */
Plane castShadows (const Plane& height)
{
    // For each pixel, steps one pixel at a time towards the light, up to 319 steps, with the ray
    // climbing tanLight per step; it stops once the ray is more than 1 unit above the highest
    // point, on leaving the image at the left or top edge, or when fully shadowed.
    Plane vis (height.w, height.h, 1.0f);
    const float len = std::hypot (lightDx, lightDy);
    const float dx = lightDx / len, dy = lightDy / len;
    float maxHeight = 0.0f;
    for (float v : height.v)
        maxHeight = std::max (maxHeight, v);
    forEachRow (height.h, [&] (int y) {
        for (int x = 0; x < height.w; ++x)
        {
            const float px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
            const float h0 = height.at (x, y);
            const float buttonFade = smoothstep (1728.0f, 1700.0f, px);
            float v = 1.0f, distance = 0.0f;
            for (int t = 1; t < 320; ++t)
            {
                const float ray = h0 + static_cast<float> (t) * tanLight;
                if (ray > maxHeight + 1.0f)
                    break;
                const float qx = px - dx * static_cast<float> (t), qy = py - dy * static_cast<float> (t);
                if (qx < 0 || qy < 0)
                    break;
                // clearance is the ray's height above the terrain expressed in pixels along the
                // light; the penumbra width grows with distance (1.72 at t = 1, 23.5 at t = 100),
                // and zero clearance gives half shadow.
                const float clearance = (ray - height.sample (qx, qy)) / tanLight;
                const float width = 1.5f + 0.22f * static_cast<float> (t);
                float vt = clamp01 (0.5f + clearance / width);
                // Samples inside the power well's bounds plus 1 px; buttonFade is 1 left of x =
                // 1700 and 0 right of 1728, so the button casts no shadow on pixels past that.
                const bool fromButton = qx > wellCx - wellQx - wellR - 1 && qx < wellCx + wellQx + wellR + 1
                    && qy > wellCy - wellQy - wellR - 1 && qy < wellCy + wellQy + wellR + 1;
                if (fromButton)
                    vt = 1.0f - (1.0f - vt) * buttonFade;
                if (vt < v)
                {
                    v = vt;
                    // distance keeps the step of the darkest sample, which sets how much the fill
                    // below lightens it.
                    distance = static_cast<float> (t);
                }
                if (v <= 0.0f)
                    break;
            }
            // Long shadows thin out as the room's light fills them in.
            const float occlusion = (1.0f - v * v * (3.0f - 2.0f * v)) * std::exp (-distance / 170.0f);
            vis.at (x, y) = 1.0f - occlusion;
        }
    });
    // The blur softens stair-steps left by whole-pixel marching.
    gaussianBlur (vis, 1.3f);
    return vis;
}

/** The printed parts of the strip, drawn with JUCE into a transparent layer. */
juce::Image printStrip (const juce::Typeface::Ptr& face)
{
    // A transparent ARGB image the size of the case, cleared to zero alpha, so applyPrint only
    // touches what is drawn.
    juce::Image print (juce::Image::ARGB, caseWidth, caseHeight, true, juce::SoftwareImageType());
    juce::Graphics g (print);
    const juce::Colour ink (inkColour);
    const juce::Font font = captionFont (face);
    g.setFont (font);

    // Captions as the editor prints them: a light edge one pixel right of and below the ink.
    const auto caption = [&] (const Box& box, const char* text) {
        // The light copy is drawn at y0 − 1 and x0 + 1 and the ink at y0 − 2, making the highlight
        // one pixel right and below; both boxes are 2 px taller than the caption box.
        const float w = static_cast<float> (box.x1 - box.x0), h = static_cast<float> (box.y1 - box.y0);
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x47)));
        g.drawText (text, juce::Rectangle<float> (box.x0 + 1.0f, box.y0 - 1.0f, w, h + 2), juce::Justification::centred,
                    false);
        g.setColour (ink.withAlpha (static_cast<juce::uint8> (0xeb)));
        g.drawText (text, juce::Rectangle<float> (static_cast<float> (box.x0), box.y0 - 2.0f, w, h + 2),
                    juce::Justification::centred, false);
    };
    caption (powerCaption, "POWER");
    caption (characterCaption, "CHARACTER");
    caption (eqCaption, "EQ");
    caption (driveCaption, "DRIVE");
    caption (outputCaption, "OUT");
    caption (mixCaption, "MIX");

    // Position marks: one, two and three dots over the switch's stops.
    g.setColour (ink.withAlpha (0.94f));
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k <= p; ++k)
        {
            // Stop p gets p + 1 dots centred on markDotX + markStep·p; k − 0.5p centres them, so p
            // = 2 gives offsets −1, 0 and +1 markSpacing.
            const float cx = markDotX + markStep * p + (k - 0.5f * p) * markSpacing;
            g.fillEllipse (cx - markRadius, markDotY - markRadius, 2 * markRadius, 2 * markRadius);
        }

    // Plus above and minus below the drive drum.
    const float cx = driveWheel.cx;
    // The plus's bars both centre near y = 680.3; the minus at 838 lies below the drum.
    g.fillRoundedRectangle (cx - 6.5f, 679.0f, 13.0f, 2.6f, 0.8f);
    g.fillRoundedRectangle (cx - 1.3f, 673.7f, 2.6f, 13.2f, 0.8f);
    g.fillRoundedRectangle (cx - 6.5f, 838.0f, 13.0f, 2.6f, 0.8f);

    // The power symbol on the button's cap.
    {
        juce::Path symbol;
        const float r = 9.5f, pcx = wellCx, pcy = wellCy + 1.0f;
        // JUCE measures arc angles clockwise from twelve o'clock, so this ring leaves a 1.24
        // radian gap at the top for the stem drawn below.
        symbol.addCentredArc (pcx, pcy, r, r, 0.0f, 0.62f, juce::MathConstants<float>::twoPi - 0.62f, true);
        g.setColour (ink.withAlpha (0.78f));
        g.strokePath (symbol, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The stem runs from 2.5 px above the ring down to 1.5 px above the centre.
        g.drawLine (pcx, pcy - r - 2.5f, pcx, pcy - 1.5f, 2.6f);
    }
    return print;
}

/** The badge's lettering and emblem, in a light satin silver. */
juce::Image printBadge (const juce::Typeface::Ptr& face)
{
    juce::Image print (juce::Image::ARGB, caseWidth, caseHeight, true, juce::SoftwareImageType());
    juce::Graphics g (print);
    const juce::Colour silver (0xffd8d5cc);
    const float left = badgeLeft, right = badgeRight;

    // Emblem: a ball and the echoes it throws.
    const float ex = left + 22.0f, ey = badgeTop + 29.0f;
    g.setColour (silver);
    g.fillEllipse (ex - 5.0f, ey - 5.0f, 10.0f, 10.0f);
    for (int i = 1; i <= 3; ++i)
    {
        juce::Path arc;
        const float r = 5.0f + 4.2f * static_cast<float> (i);
        // Arcs of radius 9.2, 13.4 and 17.6 cover angles 0.55 to π − 0.55, the right-hand side,
        // fading through alphas 0.78, 0.56 and 0.34.
        arc.addCentredArc (ex, ey, r, r, 0.0f, 0.55f, juce::MathConstants<float>::pi - 0.55f, true);
        g.setColour (silver.withAlpha (1.0f - 0.22f * static_cast<float> (i)));
        g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (silver);
    g.setFont (juce::Font (face).withHeight (21.0f).withExtraKerningFactor (0.05f));
    // One line, squeezed horizontally to 90% at most, to fit the space right of the emblem.
    g.drawFittedText (
        "HALLWICK", juce::Rectangle<float> (left + 40.0f, badgeTop + 13.0f, right - left - 48.0f, 26.0f).toNearestInt(),
        juce::Justification::centred, 1, 0.9f);
    g.setColour (silver.withAlpha (0.7f));
    g.setFont (juce::Font (face).withHeight (10.5f).withExtraKerningFactor (0.45f));
    g.drawText ("QUORVANE", juce::Rectangle<float> (left + 40.0f, badgeTop + 41.0f, right - left - 48.0f, 14.0f),
                juce::Justification::centred, false);
    return print;
}

/** Lays a printed layer onto the albedo (its unpremultiplied colour, over by its alpha). */
void applyPrint (Surface& s, const juce::Image& print, float gloss)
{
    // Runs on a single thread; print pixels are converted from sRGB because the albedo planes hold
    // linear light, and zero-alpha pixels leave the surface unchanged.
    const juce::Image::BitmapData data (print, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < caseHeight; ++y)
        for (int x = 0; x < caseWidth; ++x)
        {
            const juce::Colour c = data.getPixelColour (x, y);
            const float a = c.getFloatAlpha();
            if (a <= 0.0f)
                continue;
            const Rgb ink { srgbToLinear (c.getFloatRed()), srgbToLinear (c.getFloatGreen()),
                            srgbToLinear (c.getFloatBlue()) };
            s.setAlbedo (x, y, mix (s.albedo (x, y), ink, a));
            // Gloss strength moves towards the print's own value by its alpha.
            s.ks.at (x, y) += (gloss - s.ks.at (x, y)) * a;
        }
}
} // namespace

juce::Image renderCase (const CaseLook& look, const juce::Typeface::Ptr& face)
{
    // The surface must be complete before shadows and shading read it.
    Surface s (caseWidth, caseHeight);
    // A coverage plane of the screen's shape, which buildSurface uses to blend the surround into
    // the tube.
    const Plane tube = drawnPlane (caseWidth, caseHeight, [] (juce::Graphics& g) {
        g.fillPath (screenShape (static_cast<float> (screenX), static_cast<float> (screenY)));
    });
    buildSurface (s, look, tube);
    // The badge is applied second, so its print wins where the two overlap; print changes only
    // albedo and gloss, so shadows can follow it.
    applyPrint (s, printStrip (face), 0.10f);
    applyPrint (s, printBadge (face), 0.7f);

    const Plane vis = castShadows (s.height);
    // The blurred height stands above the local height in recesses; cavity 10 gives ao = e^(−0.9)
    // ≈ 0.41.
    Plane blurred = s.height;
    gaussianBlur (blurred, 7.0f);

    const Light light;
    juce::Image out (juce::Image::RGB, caseWidth, caseHeight, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (out, juce::Image::BitmapData::writeOnly);
    forEachRow (caseHeight, [&] (int y) {
        for (int x = 0; x < caseWidth; ++x)
        {
            const float px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
            const float cavity = std::max (0.0f, blurred.at (x, y) - s.height.at (x, y));
            const float ao = std::exp (-0.09f * cavity);
            const float v = vis.at (x, y);
            Rgb c;
            // Wheel pixels skip the heightfield normal and cast shadow and are shaded as a ribbed
            // drum with visibility 1.
            if (const Wheel* w = wheelAt (static_cast<int> (s.wheel.at (x, y))))
            {
                // No cast shadow on the drums: the editor turns them by resampling these rows, and
                // only smooth shading moves without being seen.
                c = shadeWheel (*w, px, py, 1.0f, light) * ao;
            }
            else
            {
                // Central differences clamped at the edges; the normal is (−gx, −gy, 1)
                // normalised, so a flat pixel gets nz = 1 and lambert = 1.
                const float gx = 0.5f * (s.height.clamped (x + 1, y) - s.height.clamped (x - 1, y));
                const float gy = 0.5f * (s.height.clamped (x, y + 1) - s.height.clamped (x, y - 1));
                const float nl = 1.0f / std::sqrt (gx * gx + gy * gy + 1.0f);
                const float nx = -gx * nl, ny = -gy * nl, nz = nl;
                const float lambert = std::max (0.0f, nx * light.x + ny * light.y + nz * light.z) / light.z;
                const float spec =
                    std::pow (std::max (0.0f, nx * light.hx + ny * light.hy + nz * light.hz), s.shine.at (x, y))
                    * s.ks.at (x, y);
                constexpr float ambient = 0.52f;
                const Rgb alb = s.albedo (x, y);
                // A soft fill from above lifts the upper edges; its shadows are faint.
                const float fill = std::max (0.0f, 0.8f * nz - 0.6f * ny) / 0.8f;
                // A flat, unshadowed, unoccluded pixel gets 0.52 + 0.48·(0.7 + 0.3) = 1; fully
                // shadowed (v = 0) it gets 0.52 + 0.48·0.3·0.4 ≈ 0.58.
                const float diffuse = ambient * ao
                    + (1.0f - ambient) * (0.7f * lambert * v + 0.3f * fill * (0.4f + 0.6f * v)) * std::sqrt (ao);
                c = alb * diffuse + Rgb { spec, spec, spec } * (v * 0.9f);
            }
            // The studio light falls off slowly towards the lower right; a faint vignette.
            const float fx = px / caseWidth, fy = py / caseHeight;
            // Falloff runs from 1.05 at the top-left to 0.96 at the bottom-right; the vignette is
            // 1 at the centre and 0.9 in the corners.
            const float fall = 1.05f - 0.09f * (0.65f * fx + 0.35f * fy);
            const float vx = fx - 0.5f, vy = fy - 0.5f;
            const float vignette = 1.0f - 0.10f * (vx * vx + vy * vy) * 2.0f;
            // Emission is added after falloff and vignette, so lamps and the window reflection are
            // not dimmed.
            c = c * (fall * vignette) + Rgb { s.er.at (x, y), s.eg.at (x, y), s.eb.at (x, y) };

            // Photographic grain, a little stronger in the shadows.
            const float grain = whiteNoise (x, y, 71) * 0.9f / 255.0f + whiteNoise (x / 2, y / 2, 73) * 0.6f / 255.0f;
            const auto put = [&] (float lin) { return toByte (linearToSrgb (lin) + grain); };
            // Each thread writes only its own rows of the output bitmap.
            data.setPixelColour (x, y, juce::Colour (put (c.r), put (c.g), put (c.b)));
        }
    });
    return out;
}
} // namespace art
