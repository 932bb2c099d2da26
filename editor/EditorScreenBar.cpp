// The screen's header and bottom bar: what lies where, the type label and the scene's buttons.

#include "editor/MachineEditor.h"
#include "screen/ScreenBarLayout.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
std::vector<SceneButton> MachineEditor::getSceneButtons() const
{
    // Without a scene there are no scene buttons.
    return scene != nullptr ? scene->getSceneButtons() : std::vector<SceneButton>();
}

int MachineEditor::sceneButtonsRight() const
{
    const bool undoHistory = host->getUndo() != nullptr;
    // The right edge depends on where the settings icon sits (option 4) and on whether an undo
    // history adds its icons.
    if (displayOptions[4])
        return undoHistory ? 224 : 243;
    return undoHistory ? 211 : 234;
}

int MachineEditor::sceneButtonsWidth() const
{
    // With option 5 the buttons are on the bottom bar, so they take no header width.
    if (displayOptions[5])
        return 0;
    int width = 0;
    for (const auto& button : getSceneButtons())
        width += button.icon != 0 ? 14 : 6 * (int) button.label.size() + 6;
    return width > 0 ? width + 1 : 0;
}

std::string MachineEditor::typeLabel() const
{
    const int type = currentTypeValue();
    const char* nameText = host->getTypeName (type);
    const std::string name = nameText != nullptr ? nameText : "";
    if (! displayOptions[2])
        return name;

    size_t longest = 0;
    for (int p = 0; p < host->getNumTypes(); ++p)
        if (const char* other = host->getTypeName (host->getTypeAtPosition (p)))
            longest = std::max (longest, std::string (other).size());
    const size_t d = longest > name.size() ? longest - name.size() : 0;
    // Pads the label to the longest type name, so its width, and the header layout built on it,
    // stay the same when the type changes. With d = 4 it adds 2 spaces on each side; with d = 3 it
    // adds 1 on the left and 2 on the right.
    return std::string (d / 2, ' ') + name + std::string (d - d / 2, ' ');
}

int MachineEditor::hitTestScreenBar (double x, double y) const
{
    const auto buttons = getSceneButtons();
    const auto hitButton = [&] (int rightEdge) {
        for (int i = 0; i < (int) buttons.size(); ++i)
        {
            const int x0 = sceneButtonsLeft (buttons, i, rightEdge);
            if (x >= x0 - 1 && x <= x0 + sceneButtonWidth (buttons[(size_t) i]))
                return i;
        }
        return -1;
    };

    // Bottom-bar buttons are checked before the header rows; a scene button's id is 16 plus its
    // index.
    if (displayOptions[5] && y >= 169.0 && y <= 180.0)
        if (const int i = hitButton (sceneButtonsRight()); i >= 0)
            return 16 + i;

    if (y < 1.0 || y > 16.0)
        return 0;

    const int typeLength = (int) typeLabel().size();
    const int d = 6 * typeLength;
    if (! displayOptions[5])
        if (const int i = hitButton (193 - d); i >= 0) // buttons end 5 cells left of 193 - d
            return 16 + i;

    // From c to 242 the type controls: the first 12 cells give 8 (previous type), from 230 on
    // gives 9 (next type), and between gives 5 (the type page), as pressScreenBar maps them.
    const int c = 2 * (96 - 3 * typeLength);
    if (x >= c && x <= 242.0)
        return x <= c + 12 ? 8 : (x >= 230.0 ? 9 : 5);

    // The mission name's width in characters shrinks with the type label and the scene buttons,
    // held between 4 and 10. The arrows give 1 and 3 (previous and next mission), and the name
    // gives 2 (the mission page).
    const int n = std::clamp ((118 - d - sceneButtonsWidth()) / 6, 4, 10);
    if (x >= 11.0 && x <= 21.0)
        return 1;
    if (x >= 6 * n + 65 && x <= 6 * n + 75)
        return 3;
    if (x > 21.0 && x < 6 * n + 65)
        return 2;
    return 0;
}

int MachineEditor::hitTestScreenIcons (double x, double y) const
{
    if (displayOptions[4])
    {
        const int n = (int) typeLabel().size();
        int k = (118 - 6 * n) / 6;
        // This comes to the same 4-to-10 clamp as the name width in hitTestScreenBar, so the icon
        // follows the header layout.
        if (k < 5)
            k = 4;
        k = std::min (k, 10);
        const int e = 6 * k + (112 - 6 * n - 6 * k) / 2;
        if (x >= e + 71 && x <= e + 82 && y >= 3.0 && y <= 14.0)
            return 1;
    }
    else if (x >= 233.0 && x <= 244.0 && y >= 169.0 && y <= 180.0)
    {
        return 1;
    }

    // Id 2, the pause icon, exists only while the scene has a pause button.
    if (scene != nullptr && scene->hasPauseButton() && x >= 12.0 && x <= 23.0 && y >= 169.0 && y <= 181.0)
        return 2;

    if (host->getUndo() != nullptr && y >= 169.0 && y <= 180.0)
    {
        // The undo and redo icons (3 and 4) move along with the settings icon option.
        const int undoLeft = displayOptions[4] ? 222 : 209;
        if (x >= undoLeft && x <= undoLeft + 10)
            return 3;
        if (x >= undoLeft + 12 && x <= undoLeft + 22)
            return 4;
    }
    return 0;
}
} // namespace kesh
