// The spectrum bars of the frame and the held sound level.

#include "editor/MachineEditor.h"

#include <algorithm>

namespace kesh
{
void MachineEditor::updateSoundLevel()
{
    // The scope figures are the previous frame's: the analyser runs later in the tick.
    const float peak = host->takeInputPeak();
    if (peak > 0.0f || analyser.lastCount() > 0)
    {
        soundLevel = std::max (analyser.lastPeak(), peak);
        soundAt = nowSeconds();
    }
    else if (soundAt < 0.0 || nowSeconds() - soundAt > 0.25)
    {
        soundLevel = 0.0f;
    }
}

void MachineEditor::updateAnalyser (ScreenFrame& frame)
{
    analyser.update (host->getScopeBuffer(), host->getMachineSampleRate(), host->isBypassed(), frame.bandLevels);
}
} // namespace kesh
