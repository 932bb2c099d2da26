#pragma once

#include "screen/SceneButton.h"

#include <vector>

namespace kesh
{
/** The echo scene's four bar buttons, left to right: PRINT, FB-, FB+ and DUCK. */
struct EchoSceneButtonEntry
{
    const char* label;
    int icon;
};

inline constexpr int echoSceneButtonCount = 4;
inline constexpr int echoPrintButton = 0;
inline constexpr int echoFeedbackDownButton = 1;
inline constexpr int echoFeedbackUpButton = 2;
inline constexpr int echoDuckButton = 3;

inline constexpr EchoSceneButtonEntry echoSceneButtonTable[echoSceneButtonCount] = {
    { "PRINT", 4 },
    { "FB-", 2 },
    { "FB+", 3 },
    { "DUCK", 1 },
};

/** DUCK shows lit while the global "duck" value is above 0.01; the others are never lit. */
inline std::vector<SceneButton> makeEchoSceneButtons (float duckValue)
{
    std::vector<SceneButton> buttons;
    buttons.reserve (echoSceneButtonCount);
    for (int i = 0; i < echoSceneButtonCount; ++i)
        buttons.push_back (
            { echoSceneButtonTable[i].label, i == echoDuckButton && duckValue > 0.01f, echoSceneButtonTable[i].icon });
    return buttons;
}
} // namespace kesh
