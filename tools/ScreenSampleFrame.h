#pragma once

// A representative screen for the PNG dumps and the benchmarks: a scene that draws a few shapes,
// the echo product's header and bottom bar, and optionally an open keyboard page.

#include "scenes/EchoSceneButtons.h"
#include "screen/FieldScene.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"

#include <cmath>

namespace kesh::sample
{
/** Draws balls, traces and a dashed floor, moving with the frame number. */
class ShapesScene : public kivu::FieldScene
{
public:
    void renderField (ScreenBuffers& raster, const ScreenFrame& frame, const ScreenScheme&) override
    {
        const double t = frame.frameNumber / 60.0;
        raster.drawLine (14, 160, 242, 160, 0.5f, 4);
        for (int i = 0; i < 5; ++i)
        {
            const double x = 40.0 + 44.0 * i + 6.0 * std::sin (t * 2.0 + i);
            const double y = 150.0 - 20.0 * i - 8.0 * std::cos (t * 3.0 + i);
            raster.drawEllipse (x, y, 8.0, 8.0, 1.0f);
            raster.drawEllipse (x, y, 3.0, 3.0, 0.6f);
            raster.drawLine (static_cast<int> (x), static_cast<int> (y) + 9, static_cast<int> (x), 159, 0.35f, 0);
        }
        raster.drawLine (20, 40, 230, 90, 0.8f, 0);
        raster.drawText ("1/8  250MS  FB 55%", 60, 30, 0.9f, false, false);
        raster.drawText ("ECHO", 180, 120, 1.0f, true, false);
        raster.drawText ("SMALL 1:2", 180, 132, 0.7f, false, true);
    }
};

/** The echo product's frame: Hallwick Blue, bottom-bar buttons, undo/redo, settings bottom right. */
inline ScreenFrame makeSampleFrame (bool withPage, int frameNumber = 0)
{
    ScreenFrame frame;
    frame.schemeIndex = 11;
    frame.timeStep = 1.0 / 60.0;
    frame.missionLabel = "DUB CHAMBER*";
    frame.missionUnnamed = false;
    frame.typeLabel = " TAPE  ";
    frame.sceneButtons = makeEchoSceneButtons (0.6f);
    frame.sceneButtonsOnBottomBar = true;
    frame.statusText = "1/8  250MS  FB 55%";
    frame.frameNumber = frameNumber;
    frame.sceneClock = frameNumber / 60.0;
    frame.showTypeInHeader = true;
    frame.typeChangeAge = -1.0;
    frame.settingsIconBottomRight = true;
    frame.showUndoRedo = true;
    frame.canUndo = true;
    frame.hoveredBarItem = 2;
    if (withPage)
    {
        ScreenPage& page = frame.page;
        page.open = true;
        page.title = "MISSION SELECT";
        page.rows = { "SAVE MISSION",
                      "- FACTORY MISSIONS -",
                      "DUB CHAMBER",
                      "TAPE HALL",
                      "SPLICE RUN",
                      "CLOCK WORK",
                      "SHIMMER CAVE",
                      "- YOUR MISSIONS -",
                      "MY MIX",
                      "LATE NIGHT TAPES",
                      "A VERY LONG MISSION NAME THAT NEEDS FITTING",
                      "SPARE",
                      "LAST ONE" };
        page.separators = { 1, 0, 0, 0, 0, 0, 1 };
        page.inert = { 0, 1, 0, 0, 0, 0, 0, 1 }; // the two headings
        page.selected = 3;
        page.currentRow = 2;
        page.scroll = 0;
        frame.statusText = "ENTER: LOAD  ESC: BACK";
        frame.hoveredBarItem = 0;
    }
    return frame;
}
} // namespace kesh::sample
