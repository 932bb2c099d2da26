/*
 * Gives the widths of the bar's scene buttons and lays them out from the right.
 */
#include "screen/ScreenBarLayout.h"

namespace kesh
{
int sceneButtonWidth (const SceneButton& button)
{
    return button.icon != 0 ? 11 : 6 * static_cast<int> (button.label.size()) + 3;
}

int sceneButtonsLeft (const std::vector<SceneButton>& buttons, int first, int rightEdge)
{
    const int last = static_cast<int> (buttons.size()) - 1;
    // Example: with widths 11 and 15 and a right edge of 211, button 1 starts at 191 and button 0
    // starts at 177.
    int x = rightEdge - 5;
    for (int i = last; i >= first && i >= 0; --i)
    {
        x -= sceneButtonWidth (buttons[static_cast<size_t> (i)]);
        if (i != last)
            x -= 3;
    }
    return x;
}
} // namespace kesh
