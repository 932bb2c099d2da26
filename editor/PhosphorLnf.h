#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kesh
{
/** The look of the scenes' pop-up menus: the screen's colours and a bold monospaced font. The
    editor recolours it with the current colour scheme. */
class PhosphorLnf : public juce::LookAndFeel_V4
{
public:
    PhosphorLnf();
    juce::Font getPopupMenuFont() override;
};
} // namespace kesh
