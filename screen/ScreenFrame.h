#pragma once

#include "screen/SceneButton.h"
#include "screen/ScreenPage.h"

#include <string>
#include <vector>

namespace kesh
{
/** Everything the screen shows in one frame, gathered afresh by the editor before every render.
    The renderer reads only this record, never the editor. */
struct ScreenFrame
{
    struct Spark
    {
        double time = -1.0e9;
        double x = 0.0;
        double y = 0.0;
    };

    int schemeIndex = 0;
    double timeStep = 1.0 / 30.0; // seconds since the previous frame, 0..0.25
    bool bypassed = false;        // power off: the screen is dimmed
    std::string missionLabel = "NEW";
    bool missionUnnamed = true;
    std::string typeLabel = "WARM";
    std::vector<SceneButton> sceneButtons;
    bool sceneButtonsOnBottomBar = false;
    int hoveredBarItem = 0; // 1/2/3 mission <, name, >; 5 type; 8/9 type <, >; 16 + i button i
    ScreenPage page;
    float bandLevels[15] = {};
    bool pointerInField = false;
    double pointerX = 0.0;
    double pointerY = 0.0;
    std::string statusText;
    bool statusIsMessage = false; // drawn brighter
    bool statusIsHint = false;    // drawn fainter
    bool showFieldHint = true;
    int frameNumber = 0;
    double sceneClock = 0.0;       // interface clock, seconds
    bool displayOption0 = false;   // rounded pixel font for screen text
    bool displayOption1 = false;   // outlined text
    double typeChangeAge = 0.0;    // seconds since the type changed; -1 from 2 s on
    bool showTypeInHeader = false; // display option 3: the type name flashes on a change
    bool settingsIconInHeader = false;
    bool settingsIconBottomRight = false;
    bool showPauseButton = false;
    bool paused = false;
    int hoveredIcon = 0; // 1 settings, 2 pause, 3 undo, 4 redo
    bool showUndoRedo = false;
    bool canUndo = false;
    bool canRedo = false;
    int pressedIcon = 0; // 3 or 4 while that arrow flashes after a click
    Spark sparks[4];
};
} // namespace kesh
