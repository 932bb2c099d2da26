#pragma once

#include "screen/SceneButton.h"

#include <vector>

namespace kesh
{
/** Width in cells of a bar button: 11 with an icon, else 6 per label character plus 3. */
int sceneButtonWidth (const SceneButton& button);

/** Left edge of button `first` when the buttons are laid right to left, the last one ending
    5 cells left of rightEdge and neighbours 3 cells apart. */
int sceneButtonsLeft (const std::vector<SceneButton>& buttons, int first, int rightEdge);
} // namespace kesh
