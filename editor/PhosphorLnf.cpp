/*
 * Sets the pop-up menus' starting colours once at construction and gives every menu a bold
 * 14-point default monospaced font; later setColour calls on the same ids replace these colours.
 */
#include "editor/PhosphorLnf.h"

namespace kesh
{
PhosphorLnf::PhosphorLnf()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF07110E));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFF5CF0C8));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xFF2F9E83));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF1D6B58));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFE8FFF8));
}

juce::Font PhosphorLnf::getPopupMenuFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::bold);
}
} // namespace kesh
