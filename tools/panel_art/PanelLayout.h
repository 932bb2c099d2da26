#pragma once

// Where the generator puts the case's features, in pixels of the 1800 x 1200 case picture (two
// pixels per panel unit). The editor samples several of them at fixed positions (the thumbwheel
// drums, the caption boxes and the clean rows around them, the printed position dot, the plain
// rows under the power lamp, the power button's outline, well and shadow band, the lamp box), so
// the numbers here are the editor's and must not move.

#include <juce_graphics/juce_graphics.h>

namespace art::layout
{
constexpr int caseWidth = 1800, caseHeight = 1200;

// Case body inside a dark band of 20 pixels, rounded outer corners.
constexpr float caseLeft = 20, caseTop = 20, caseRight = 1780, caseBottom = 1180, caseRadius = 50;

// Screen opening: exactly the glass and mask pictures.
constexpr int screenX = 105, screenY = 105, screenW = 1290, screenH = 990;

// The raised control strip; its right edge is where the editor clips the knob's shadow.
constexpr float stripLeft = 1520, stripTop = 56, stripRight = 1733, stripBottom = 1144;

// Power push button: printed outline and the well the cap stands in (centre, inner half size,
// radius), its lamp below it, and the lamp's box that the editor leaves alone when it removes the
// button's shadow.
constexpr float powerCx = 1634.75f, powerCy = 160, powerQx = 34.25f, powerQy = 34.5f, powerR = 13;
constexpr float wellCx = 1634.5f, wellCy = 160.25f, wellQx = 29, wellQy = 28.75f, wellR = 10;
constexpr float powerLampX = 1634, powerLampY = 254;

// Character switch: three printed position groups over the slot; the single dot of the first
// group is the one the editor copies for other position counts.
constexpr float markDotX = 1573.5f, markDotY = 397.5f, markStep = 60, markSpacing = 9, markRadius = 3.3f;
constexpr float slotLeft = 1552, slotTop = 412, slotRight = 1720, slotBottom = 444;

// Eq push button and its lamp.
constexpr float eqLeft = 1602, eqTop = 524, eqRight = 1666, eqBottom = 566;
constexpr float eqLampX = 1634, eqLampY = 596;
// The eq-down pictures: panel 787..873 x 235..328.
constexpr int eqDownX = 1574, eqDownY = 470, eqDownW = 172, eqDownH = 186;

// Thumbwheels: axis centre, cylinder radius, rib count, half width of the drum, and the opening.
struct Wheel
{
    float cx, cy, radius;
    int ribs;
    float halfWidth;
    float holeLeft, holeTop, holeRight, holeBottom;
};
constexpr Wheel driveWheel { 1635, 760, 65, 96, 23.5f, 1606, 696, 1664, 824 };
constexpr Wheel outputWheel { 1600, 931, 35.75f, 64, 11.5f, 1586, 897, 1614, 965 };
constexpr Wheel mixWheel { 1670, 931, 35.75f, 64, 11.5f, 1656, 897, 1684, 965 };

// Printed captions: the boxes (x0, y0, x1, y1) that the editor erases and reprints.
struct Box
{
    int x0, y0, x1, y1;
};
constexpr Box powerCaption { 1556, 72, 1714, 94 };
constexpr Box characterCaption { 1556, 476, 1714, 498 };
constexpr Box eqCaption { 1556, 616, 1714, 638 };
constexpr Box driveCaption { 1556, 861, 1714, 883 };
constexpr Box outputCaption { 1572, 985, 1628, 1007 };
constexpr Box mixCaption { 1642, 985, 1698, 1007 };

// Caption print: the editor's font settings and ink.
constexpr float captionHeight = 15.5f, captionKerning = 0.16f;
constexpr juce::uint32 inkColour = 0xff3b3328;

// Badge near the bottom of the strip.
constexpr float badgeLeft = 1550, badgeTop = 1036, badgeRight = 1718, badgeBottom = 1106;

// The slider knob picture: body at 16..52 x 16..72 of 160 x 168.
constexpr int knobW = 160, knobH = 168;
constexpr float knobLeft = 16, knobTop = 16, knobRight = 52, knobBottom = 72;

// Light: from the upper left; shadows fall along (1.8, 1), rising tanLight per pixel of run.
constexpr float lightDx = 1.8f, lightDy = 1.0f, tanLight = 0.155f;

/** The tube face: a rounded rectangle with slightly bowed sides, in a 1290 x 990 frame whose
    origin is (x, y). */
inline juce::Path screenShape (float x, float y)
{
    const float l = x + 24, t = y + 26, r = x + screenW - 24, b = y + screenH - 26;
    const float rad = 112, bow = 5;
    const float k = 0.5523f * rad;
    juce::Path p;
    p.startNewSubPath (l + rad, t);
    p.quadraticTo ((l + r) * 0.5f, t - 2 * bow, r - rad, t);
    p.cubicTo (r - rad + k, t, r, t + rad - k, r, t + rad);
    p.quadraticTo (r + 2 * bow, (t + b) * 0.5f, r, b - rad);
    p.cubicTo (r, b - rad + k, r - rad + k, b, r - rad, b);
    p.quadraticTo ((l + r) * 0.5f, b + 2 * bow, l + rad, b);
    p.cubicTo (l + rad - k, b, l, b - rad + k, l, b - rad);
    p.quadraticTo (l - 2 * bow, (t + b) * 0.5f, l, t + rad);
    p.cubicTo (l, t + rad - k, l + rad - k, t, l + rad, t);
    p.closeSubPath();
    return p;
}
} // namespace art::layout
