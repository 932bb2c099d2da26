// Pop-up menus on the screen: the window hosts at most one phosphor menu at a time.

#include "editor/MachineEditor.h"

#include "editor/MachineMenu.h"

namespace kesh
{
void MachineEditor::showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                              std::function<void (int)> onResult)
{
    cancelOpenMenu();
    if (isScreenPageOpen())
        closeScreenPage();

    // The anchor: the options' target area, or the mouse when the area is all zeros.
    const auto area = options.getTargetScreenArea();
    auto anchor = area.getPosition().toFloat();
    if (area.getX() == 0 && area.getY() == 0 && area.getWidth() == 0 && area.getHeight() == 0)
        anchor = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    anchor = getLocalPoint (nullptr, anchor);

    MenuCallbacks callbacks;
    callbacks.mapToScreen = [this] (juce::Point<float> windowPoint, juce::Point<float>& cell) {
        double cx = 0.0, cy = 0.0;
        if (! screen.screenToField (screen.getLocalPoint (this, windowPoint), cx, cy))
            return false;
        cell = { (float) cx, (float) cy };
        return true;
    };
    callbacks.wake = [this] {
        screen.forceNextCompose();
        wake();
    };
    callbacks.screenWidth = 256.0f;
    callbacks.screenHeight = 184.0f;

    auto* phosphorMenu = new MachineMenu (menu, std::move (callbacks), std::move (onResult));
    phosphorMenu->setBounds (getLocalBounds());
    phosphorMenu->setMouseCursor (juce::MouseCursor::NormalCursor);
    phosphorMenu->openAt (anchor);

    phosphorMenu->setAlwaysOnTop (true); // above every other child, the resize corner too
    addAndMakeVisible (phosphorMenu);
    if (phosphorMenu->isShowing())
        phosphorMenu->grabKeyboardFocus();
    openMenu = phosphorMenu;
    wake();
}

void MachineEditor::showMenuAtMouse (const juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }), std::move (onResult));
}

bool MachineEditor::isMenuOpen() const
{
    // A cancelled menu waits for its asynchronous delete; it is no longer open.
    const auto* menu = openMenu.getComponent();
    return menu != nullptr && ! menu->isDismissing() && ! menu->isClosed();
}

MachineMenu* MachineEditor::findOpenMenu (const juce::Component::SafePointer<MachineMenu>& menu)
{
    return menu.getComponent();
}

void MachineEditor::cancelOpenMenu()
{
    if (auto* menu = openMenu.getComponent())
        menu->cancel();
}

void MachineEditor::deleteOpenMenu()
{
    delete openMenu.getComponent();
    openMenu = nullptr;
}
} // namespace kesh
