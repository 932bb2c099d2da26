// What the echo scene puts into each frame: the hovered echo, and the status line (the held or
// hovered echo's time and feedback, else FROZEN or DUB THROW).

#include "scenes/EchoScene.h"

#include "echo/EchoTime.h"
#include "machine/MachineProcessor.h"
#include "scenes/EchoSceneButtons.h"
#include "scenes/SceneParameters.h"
#include "screen/ScreenFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kesh
{
namespace
{
constexpr int printBarItem = 16 + echoPrintButton;
} // namespace

double EchoScene::clockFactor() const
{
    const double choice = std::round (plainValue (processor.getValueTreeState().getParameter ("clockx")));
    return std::pow (2.0, choice) * 0.5;
}

void EchoScene::prepareFrame (ScreenFrame& frame)
{
    frame.showFieldHint = false;
    hoverIndex = frame.pointerInField ? echoAt (frame.pointerX, frame.pointerY) : -1;
    if (frame.pointerInField)
    {
        pointerX = frame.pointerX;
        pointerY = frame.pointerY;
    }
    if (frame.hoveredBarItem == printBarItem)
        frame.statusIsHint = true;
}

std::string EchoScene::getStatusText (const ScreenFrame& frame)
{
    if (frame.hoveredBarItem == printBarItem)
        return "WAV"; // what a drag from PRINT makes

    const int h = dragMode == 1 ? dragIndex : hoverIndex;
    if (h >= 0 && h <= ghostEcho)
    {
        const bool ghost = h == ghostEcho;
        const double x = ghost ? 0.3571428571428572 : echoes[(size_t) h].x;
        const double height = ghost ? 0.55 : echoes[(size_t) h].height;
        const double beats = clockFactor() * echo::positionToDelay (x, 6);
        const double seconds = beats * 60.0 / std::max (heard().getLastTempo(), 20.0);

        // The division's label only when the time lies on it.
        std::string label;
        if (beats > 0.0)
        {
            const BeatLabel& nearest = nearestBeatLabel (beats);
            if (std::abs (std::log2 (nearest.beats / beats)) < 0.01)
                label = nearest.label + "  ";
        }
        const long ms = std::lround (std::min (seconds, 5.0) * 1000.0);
        char time[32];
        if (ms > 999)
            std::snprintf (time, sizeof (time), "%.2fS", (double) ms / 1000.0);
        else
            std::snprintf (time, sizeof (time), "%ldMS", ms);
        char text[64];
        std::snprintf (text, sizeof (text), "%s%s  FB %d%%", label.c_str(), time, (int) std::lround (height * 100.0));
        return text;
    }
    if (isFrozen())
        return "FROZEN";
    if (dubThrowLevel > 0.05)
        return "DUB THROW";
    return {};
}
} // namespace kesh
