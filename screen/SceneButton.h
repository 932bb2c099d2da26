#pragma once

#include <string>

namespace kesh
{
/** One extra button that a scene puts on the screen's bar: a text button (icon 0, 6 cells per
    character plus 3 wide) or one of the bar icons 1..4 (11 cells wide). */
struct SceneButton
{
    std::string label;
    bool lit = false;
    int icon = 0;
};
} // namespace kesh
