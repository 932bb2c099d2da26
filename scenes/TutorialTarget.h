#pragma once

namespace kesh
{
/** An area that the tutorial may highlight: a screen area in cells (kind 0) or a panel area in panel
    coordinates (kind 1), drawn as its rectangle (flag 0) or as the ellipse inscribed in it (flag 1),
    with a margin (`extra`; a negative value stands for the default margin of 7). */
struct TutorialTarget
{
    int kind = 0;
    int flag = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float extra = -1.0f;
};
} // namespace kesh
