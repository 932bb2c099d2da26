// The echo scene's keys (they reach it last, after the pages, undo and redo, the tutorial and the
// demonstration) and its bar buttons PRINT, FB-, FB+ and DUCK.

#include "scenes/EchoScene.h"

#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "scenes/EchoSceneButtons.h"
#include "scenes/SceneParameters.h"

#include <algorithm>

namespace kesh
{
namespace
{
bool hasNoModifier (const juce::ModifierKeys& mods)
{
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
} // namespace

bool EchoScene::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const juce::juce_wchar typed = key.getTextCharacter();

    // Return opens the object menu of the selection, anchored at its first echo.
    if (code == juce::KeyPress::returnKey && hasNoModifier (mods) && countSelectedLive() >= 1 && dragMode == 0)
    {
        int first = 0;
        while (! (selected[(size_t) first] && isEchoLive (first)))
            ++first;
        menuAnchored = true;
        const bool shown = showObjectMenu (first);
        menuAnchored = false;
        return shown;
    }

    if (typed >= '1' && typed <= '4')
    {
        static const char* const names[] = { "1X", "2X", "4X", "8X" };
        const int choice = (int) (typed - '1');
        setPlainValueInGesture (processor.getValueTreeState().getParameter ("clockx"), choice);
        editor.getScreen().showToast (juce::String ("CLOCK ") + names[choice]);
        return true;
    }

    if (typed == 'F' || typed == 'f')
    {
        setPlainValueInGesture (parameters().freeze, isFrozen() ? 0.0 : 1.0);
        editor.getScreen().showToast (isFrozen() ? "FROZEN" : "MELTED");
        editor.repaint(); // the panel's freeze lamp
        return true;
    }

    if ((code == 'a' || code == 'A') && mods.isCommandDown())
    {
        // A key is no mouse event: the echoes it newly selects are dated by the clock, from which
        // their brackets pop in.
        const double now = editor.nowSeconds();
        for (int i = 0; i < numEchoes; ++i)
        {
            const bool newlySelected = ! selected[(size_t) i] && isEchoLive (i);
            setEchoSelected (i, isEchoLive (i));
            if (newlySelected)
                selectTime[(size_t) i] = now;
        }
        return true;
    }

    if (code == juce::KeyPress::escapeKey && hasNoModifier (mods) && countSelectedLive() >= 1)
    {
        selected.fill (false);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (countSelectedLive() == 0)
        {
            if (hoverIndex < 0 || hoverIndex >= numEchoes)
                return false; // nothing to remove: the key is free for others
            deleteEcho (hoverIndex);
            return true;
        }
        std::vector<int> doomed;
        for (int i = 0; i < numEchoes; ++i)
            if (selected[(size_t) i] && isEchoLive (i))
                doomed.push_back (i);
        deleteEchoes (doomed);
        selected.fill (false);
        return true;
    }
    return false;
}

//==============================================================================
// The bar buttons

void EchoScene::pressSceneButton (int index)
{
    if (index == echoDuckButton)
    {
        auto* duck = parameters().duck;
        const bool turnOn = plainValue (duck) <= 0.01;
        setPlainValueInGesture (duck, turnOn ? 0.6 : 0.0);
        editor.getScreen().showToast (turnOn ? "DUCK ON: ECHOES DIP" : "DUCK OFF");
        return;
    }
    if (index != echoFeedbackDownButton && index != echoFeedbackUpButton)
        return; // PRINT: a print starts by dragging away from the button, not by the press

    // Feedback is the echoes' height: the selected live echoes change, or every live echo when none is
    // selected.
    const double step = index == echoFeedbackUpButton ? 0.1 : -0.1;
    std::vector<int> targets;
    for (int i = 0; i < numEchoes; ++i)
        if (selected[(size_t) i] && isEchoLive (i))
            targets.push_back (i);
    if (targets.empty())
        for (int i = 0; i < numEchoes; ++i)
            if (isEchoLive (i))
                targets.push_back (i);

    // The button's press is one edit: each parameter it writes (an echo that was flying is written
    // twice) has one change gesture around all of it.
    const bool ownGestures = ! pressGestures.has_value();
    if (ownGestures)
        pressGestures.emplace();
    for (int i : targets)
    {
        const auto k = (size_t) i;
        if (isOnMove (i))
        {
            // It keeps its move: its resting place rises or falls.
            liveHeight[k] = std::clamp (liveHeight[k] + step, 0.02, 1.0);
            const auto& p = parameters().echoes[k];
            writeParameter (p.focus, liveX[k]);
            writeParameter (p.db, echoes[k].flipped ? -liveHeight[k] : liveHeight[k]);
            postReposition (i, liveX[k], liveHeight[k]);
            continue;
        }
        if (followsMotion[k])
        {
            writeEchoParams (i);
            postPlace (i);
            followsMotion[k] = false;
        }
        echoes[k].height = std::clamp (echoes[k].height + step, 0.02, 1.0);
        writeEchoParams (i);
        postThrow (i, 0.0, 0.0); // back to the motion where it now is
    }
    if (ownGestures)
        pressGestures.reset();
    if (! targets.empty())
        editor.getScreen().showToast (step > 0.0 ? "FEEDBACK +10%" : "FEEDBACK -10%");
}
} // namespace kesh
