// Keys, the header's mission and type controls, the type wheel, and undo and redo.

#include "editor/MachineEditor.h"
#include "machine/MachineUndo.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
bool MachineEditor::keyPressed (const juce::KeyPress& key)
{
    wake();

    // The demonstration (Escape cancels a pending start or stops a run, Escape or Return close
    // its end card) and then the tutorial (only while it shows and no page is open) take keys
    // here first, once those layers are part of the window.

    if (isScreenPageOpen())
        return pageKeyPressed (key); // a key the page leaves goes nowhere else

    if (isDemoActive())
        return false;

    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if ((code == 'z' || code == 'Z') && (mods.isCtrlDown() || mods.isCommandDown()))
    {
        if (mods.isShiftDown())
            redo();
        else
            undo();
        return true;
    }

    return scene != nullptr && scene->keyPressed (key);
}

void MachineEditor::undo()
{
    juce::String name;
    if (auto* history = host->getUndo())
        name = history->undo();
    screen.showToast (name.isNotEmpty() ? "UNDO: " + name : juce::String ("NOTHING TO UNDO"));
    wake();
    repaint();
}

void MachineEditor::redo()
{
    juce::String name;
    if (auto* history = host->getUndo())
        name = history->redo();
    screen.showToast (name.isNotEmpty() ? "REDO: " + name : juce::String ("NOTHING TO REDO"));
    wake();
    repaint();
}

void MachineEditor::stepType (int direction)
{
    const int n = host->getNumTypes();
    if (n <= 0)
        return;
    const int current = currentTypeValue();
    int found = -1;
    for (int p = 0; p < n; ++p)
        if (host->getTypeAtPosition (p) == current)
            found = p;
    int target = 0;
    if (found < 0)
        target = direction < 1 ? n - 1 : 0;
    else
        target = ((found + direction) % n + n) % n;
    setParameterValue ("source", (float) host->getTypeAtPosition (target));
    wake();
}

void MachineEditor::wheelType (double deltaY)
{
    const double now = hiResSeconds();
    if (now - typeWheelTime > 0.4)
        typeWheelRemainder = 0.0; // a pause forgets a partial movement
    typeWheelTime = now;
    typeWheelRemainder = std::clamp (typeWheelRemainder + deltaY, -0.3, 0.3);
    if (std::abs (typeWheelRemainder) >= 0.09 && now - typeStepTime > 0.09)
    {
        stepType (typeWheelRemainder > 0.0 ? -1 : +1); // wheel up: the previous type
        typeStepTime = now;
        typeWheelRemainder = 0.0;
    }
}

void MachineEditor::pressScreenBar (int id)
{
    switch (id)
    {
        case 1: stepMission (-1); break;
        case 2: openScreenPage (2); break;
        case 3: stepMission (+1); break;
        case 5: openScreenPage (1); break;
        case 8: stepType (-1); break;
        case 9: stepType (+1); break;
        default: break; // scene buttons are the screen's to press
    }
}
} // namespace kesh
