// The PRINT drag-out: dragging away from the bar's PRINT button turns the last bars of the machine's
// output into a WAV file in the prints folder and hands it to the host by an external drag, so the
// user drops the print straight onto a track. The screen hands this scene the drags and the release
// of every press on one of its bar buttons; only PRINT's mean anything.

#include "scenes/EchoScene.h"

#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "scenes/EchoSceneButtons.h"
#include "scenes/PrintFile.h"

namespace kesh
{
void EchoScene::dragSceneButton (int index, const juce::MouseEvent& e)
{
    if (index == echoPrintButton)
        dragFromPrint (e);
}

void EchoScene::releaseSceneButton (int index, const juce::MouseEvent& e)
{
    // A click on PRINT that started no print says what a drag from it makes.
    if (index == echoPrintButton && printDragPressTime != e.mouseDownTime)
        editor.getScreen().showToast ("WAV");
}

void EchoScene::dragFromPrint (const juce::MouseEvent& e)
{
    // A drag of more than 4 pixels starts the print; a press prints once, however far it goes on.
    if (e.getDistanceFromDragStart() <= 4 || e.mouseDownTime == printDragPressTime)
        return;
    printDragPressTime = e.mouseDownTime;

    juce::String message;
    PrintCapture capture;
    if (! processor.captureRecentBars (4, capture))
    {
        message = "NOTHING TO PRINT YET";
    }
    else
    {
        const juce::File file = writePrintFile (capture, printsFolder(), juce::Time::getCurrentTime());
        if (! file.existsAsFile())
        {
            message = "CAN'T WRITE THE PRINT";
        }
        else
        {
            message = printDropMessage (capture.bars);
            if (fileDrag != nullptr && e.eventComponent != nullptr)
                fileDrag->offerFile (file, *e.eventComponent);
        }
    }
    editor.getScreen().showToast (message);
}
} // namespace kesh
