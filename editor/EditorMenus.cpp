// Pop-up menus on the screen.

#include "editor/MachineEditor.h"

namespace kesh
{
void MachineEditor::showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                              std::function<void (int)> onResult)
{
    // The phosphor menu that opens on the screen at the options' target area (or the mouse) is
    // built with its own files; until then every menu is dismissed at once.
    (void) menu;
    (void) options;
    wake();
    if (onResult)
        onResult (0);
}

void MachineEditor::showMenuAtMouse (const juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }), std::move (onResult));
}
} // namespace kesh
