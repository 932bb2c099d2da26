#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{
/** What differs between the case pictures: the power lamp, and the eq button and its lamp. */
struct CaseLook
{
    bool powerLampLit = false;
    bool eqPressed = false;
    bool eqLampLit = false;
};

/** The caption font: the typeface at the editor's caption height and kerning. */
juce::Font captionFont (const juce::Typeface::Ptr& face);

/** The 1800 x 1200 case picture (RGB): lit heightfield, printed strip, lamps and grain. */
juce::Image renderCase (const CaseLook& look, const juce::Typeface::Ptr& face);

/** The 160 x 168 slider knob (ARGB): ridged cap with its soft shadow to the lower right. */
juce::Image renderKnob();

/** The 1290 x 990 screen glass (RGB): dark, with soft reflections, screen-blended by the composer. */
juce::Image renderGlass();

/** The 1290 x 990 screen mask (single channel): white inside the tube face, black outside. */
juce::Image renderMask();

/** Runs body (y) for every row 0..rows-1 on a few threads. */
void forEachRow (int rows, const std::function<void (int)>& body);
} // namespace art
