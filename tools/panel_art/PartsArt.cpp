// The small pictures: the slider knob, the screen glass and the screen mask.

#include "tools/panel_art/ArtKit.h"
#include "tools/panel_art/CaseArt.h"
#include "tools/panel_art/PanelLayout.h"

namespace art
{
using namespace layout;

// Works in three passes over the same 160 x 168 grid. The first builds height, coverage and inlay
// weight. The second marches a shadow against the finished heightfield, so it has to run after the
// first. The last shades the cap and stores cap and shadow as one unpremultiplied ARGB picture.
juce::Image renderKnob()
{
    const int w = knobW, h = knobH;
    const float bodyR = 5.0f, bodyHeight = 16.0f;
    const Rgb body = hexColour (0x3d3b38), inlay = hexColour (0xe6dfcc);
    // cx = 0.5 * (16 + 52) = 34, the cap's centre line, where the inlay sits and from which the
    // ridges are phased.
    const float cx = 0.5f * (knobLeft + knobRight);

    Plane height (w, h), cover (w, h), inlayCover (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            const float sd = sdBox (px, py, knobLeft, knobTop, knobRight, knobBottom, bodyR);
            cover.at (x, y) = coverage (sd);
            // Pixels more than half a pixel outside the rounded box keep height zero, so only the
            // cap casts shadow.
            if (sd >= 0.5f)
                continue;
            float hb = bodyHeight * roundedEdge (-sd, 4.5f);
            // Grip ridges across the cap, either side of the index inlay.
            const float inner = smoothstep (3.0f, 7.0f, -sd);
            // Ridges repeat every 4 pixels: ridge is 1 at px = cx and 0 at cx ± 2.
            const float ridge = 0.5f + 0.5f * std::cos ((px - cx) * juce::MathConstants<float>::twoPi / 4.0f);
            // The inlay is full within 1.6 pixels of the centre line and gone beyond 2.6, and it
            // fades with inner near the edge; ridges are cut only where the inlay is not.
            const float onInlay = smoothstep (2.6f, 1.6f, std::abs (px - cx)) * inner;
            hb -= 0.9f * ridge * inner * (1.0f - onInlay);
            height.at (x, y) = hb;
            inlayCover.at (x, y) = onInlay;
        }

    // Soft shadow on the panel below: the same long light as the case picture.
    const float len = std::hypot (lightDx, lightDy);
    // len = hypot (1.8, 1) ≈ 2.06, so one step moves about (0.874, 0.486) pixels away from the
    // light.
    const float dx = lightDx / len, dy = lightDy / len;
    Plane shadow (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            float v = 1.0f, distance = 0.0f;
            // Steps back toward the light for up to 129 pixels, stopping once the sample point
            // leaves the top or left edge.
            for (int t = 1; t < 130; ++t)
            {
                const float qx = px - dx * t, qy = py - dy * t;
                if (qx < 0 || qy < 0)
                    break;
                // Height of the ray above the surface, in pixels of run. Example: a 16-high cap at
                // t = 10 gives (1.55 - 16) / 0.155 ≈ -93, so vt clamps to 0.
                const float clearance = (t * tanLight - height.sample (qx, qy)) / tanLight;
                // The penumbra widens with distance, 2 + 0.32 t pixels.
                const float vt = clamp01 (0.5f + clearance / (2.0f + 0.32f * t));
                // Keeps the darkest step and where it was; that distance later fades the shadow.
                if (vt < v)
                {
                    v = vt;
                    distance = static_cast<float> (t);
                }
            }
            // Darkest near the knob, fading with distance as the room's light fills it in.
            const float occlusion = 1.0f - v * v * (3.0f - 2.0f * v);
            // Full shadow is 0.62 next to the knob and about 0.23 at 85 pixels, from e^-1.
            shadow.at (x, y) = 0.62f * occlusion * std::exp (-distance / 85.0f);
        }
    gaussianBlur (shadow, 2.2f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A soft contact shadow right round the base.
            const float sd = sdBox (x + 0.5f, y + 0.5f, knobLeft, knobTop, knobRight, knobBottom, bodyR);
            // The contact shade is 0.22 at and inside the edge and falls by e every 2.5 pixels
            // outside; max keeps the darker shade.
            const float contact = 0.22f * std::exp (-std::max (0.0f, sd) / 2.5f);
            shadow.at (x, y) = std::max (shadow.at (x, y), contact);
        }

    juce::Image out (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (out, juce::Image::BitmapData::writeOnly);
    const float el = 40.0f * juce::MathConstants<float>::pi / 180.0f;
    // The light rises 40 degrees and points back against the shadow direction; hl normalises the
    // half vector between light and the view (0, 0, 1).
    const float lx = -dx * std::cos (el), ly = -dy * std::cos (el), lz = std::sin (el);
    const float hl = std::sqrt (lx * lx + ly * ly + (lz + 1) * (lz + 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float c = cover.at (x, y);
            const float sa = shadow.at (x, y);
            // Shadow shows only under the uncovered share: c = 0.5 and sa = 0.4 give alpha 0.7.
            const float alpha = c + (1.0f - c) * sa;
            if (alpha <= 0.0f)
                continue;
            Rgb col;
            if (c > 0.0f)
            {
                const float gx = 0.5f * (height.clamped (x + 1, y) - height.clamped (x - 1, y));
                const float gy = 0.5f * (height.clamped (x, y + 1) - height.clamped (x, y - 1));
                const float nl = 1.0f / std::sqrt (gx * gx + gy * gy + 1.0f);
                const float nx = -gx * nl, ny = -gy * nl, nz = nl;
                // Dividing by lz makes a flat top give lambert 1, so it shades to 0.42 + 0.62 =
                // 1.04 times the albedo.
                const float lambert = std::max (0.0f, nx * lx + ny * ly + nz * lz) / lz;
                const float spec = 0.35f * std::pow (std::max (0.0f, (nx * lx + ny * ly + nz * (lz + 1)) / hl), 30.0f);
                const Rgb alb =
                    mix (body * (1.0f + 0.04f * fbm (x / 6.0f, y / 6.0f, 81, 2)), inlay, inlayCover.at (x, y));
                col = alb * (0.42f + 0.62f * lambert) + Rgb { spec, spec, spec };
                // Scaling by c / alpha makes an edge pixel hold the cap's share of colour over the
                // black shadow once stored unpremultiplied.
                col = col * (c / alpha);
            }
            const auto byte = [] (float lin) { return toByte (linearToSrgb (lin)); };
            data.setPixelColour (x, y, juce::Colour (byte (col.r), byte (col.g), byte (col.b), alpha));
        }
    return out;
}

// Fills the tube face white on a cleared single-channel image, so everything outside it stays
// zero.
juce::Image renderMask()
{
    juce::Image mask (juce::Image::SingleChannel, screenW, screenH, true, juce::SoftwareImageType());
    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);
    g.fillPath (screenShape (0, 0));
    return mask;
}

juce::Image renderGlass()
{
    const int w = screenW, h = screenH;
    const juce::Path tube = screenShape (0, 0);

    // The glass's reflections, each drawn with JUCE and then softened.
    Plane sheen = drawnPlane (w, h, [&] (juce::Graphics& g) {
        juce::Path band;
        // A diagonal band between the lines x + y = 320 and x + y = 560 over the upper left
        // corner.
        band.startNewSubPath (-200.0f, 520.0f);
        band.lineTo (520.0f, -200.0f);
        band.lineTo (760.0f, -200.0f);
        band.lineTo (-200.0f, 760.0f);
        band.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillPath (band);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillEllipse (-300.0f, -300.0f, 900.0f, 700.0f);
    });
    gaussianBlur (sheen, 70.0f);

    Plane rim = drawnPlane (w, h, [&] (juce::Graphics& g) {
        const juce::Path inner = tube.createPathWithRoundedCorners (0.0f);
        g.setColour (juce::Colours::white);
        // Shrinking about the centre by 0.985 x 0.982 puts the rim stroke just inside the tube's
        // edge.
        g.strokePath (inner, juce::PathStrokeType (5.0f),
                      juce::AffineTransform::scale (0.985f, 0.982f, w * 0.5f, h * 0.5f));
    });
    gaussianBlur (rim, 3.0f);

    // The filled tube, blurred slightly, gives each pixel a soft inside weight that cuts every
    // term off outside the face.
    Plane inside = drawnPlane (w, h, [&] (juce::Graphics& g) { g.fillPath (tube); });
    gaussianBlur (inside, 1.2f);

    juce::Image out (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float fy = (y + 0.5f) / h, fx = (x + 0.5f) / w;
            // The rim catches the light along the top and the upper left, hardly at the bottom.
            const float rimLight = 0.16f * (1.0f - smoothstep (0.0f, 0.65f, fy)) * (1.0f - 0.5f * fx)
                + 0.03f * smoothstep (0.7f, 1.0f, fy);
            // The 0.006 floor lifts the whole face: with no sheen or rim, v is 0.006.
            const float v = inside.at (x, y) * (0.085f * sheen.at (x, y) + rimLight * rim.at (x, y) + 0.006f);
            // Red at 0.96 and blue at 1.06 of v give the glass a faint cool tint.
            const float sr = linearToSrgb (v * 0.96f), sg = linearToSrgb (v), sb = linearToSrgb (v * 1.06f);
            // Stored as the composer reads it: bytes screen-blended in linear light, so these are
            // sRGB bytes of the reflected light.
            data.setPixelColour (x, y, juce::Colour (toByte (sr), toByte (sg), toByte (sb)));
        }
    return out;
}
} // namespace art
