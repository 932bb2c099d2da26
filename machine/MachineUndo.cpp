#include "machine/MachineUndo.h"

#include <limits>
#include <utility>

namespace kesh
{
namespace
{
bool isPerObjectId (const juce::String& id)
{
    return id.length() >= 3 && id[0] == 'z' && juce::CharacterFunctions::isDigit (id[1]) && id.containsChar ('_');
}

juce::String withFallback (const juce::String& label)
{
    return label.isEmpty() ? juce::String ("CHANGE") : label;
}
} // namespace

MachineUndo::MachineUndo (juce::AudioProcessor& p, juce::String label)
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }), processor (p), objectLabel (std::move (label))
{
    processor.addListener (this);
}

MachineUndo::~MachineUndo()
{
    stopTimer();
    processor.removeListener (this);
}

void MachineUndo::setClock (Clock newClock)
{
    if (newClock)
        clock = std::move (newClock);
}

//==============================================================================
bool MachineUndo::acceptsChanges() const
{
    // A host may send gestures from its own threads; only the message thread records. The thread
    // comes first: the suspend count belongs to the message thread.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (! mm->isThisTheMessageThread())
            return false;
    return suspendCount <= 0;
}

juce::MemoryBlock MachineUndo::captureState()
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void MachineUndo::captureBefore()
{
    beforeState = captureState();
    if (position < 0)
    {
        history.clear();
        history.push_back ({ beforeState, {} });
        position = 0;
    }
    else
    {
        // The current entry always holds the true state before the step, even after changes
        // that were made while nothing was recorded.
        history[(size_t) position].state = beforeState;
    }
    stepPending = true;
    stepLabelled = false;
    pendingLabel.clear();
    openGestures = 0;
}

void MachineUndo::restartCommitTimer()
{
    lastChangeTime = clock();
    if (! isTimerRunning())
        startTimer (timerPeriodMilliseconds);
}

void MachineUndo::noteChange (const juce::String& label)
{
    if (! acceptsChanges())
        return;
    if (! stepPending)
        captureBefore();
    pendingLabel = label;
    stepLabelled = true;
    restartCommitTimer();
}

void MachineUndo::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (! acceptsChanges())
        return;
    if (! stepPending)
    {
        // The framework calls this while it holds the parameter's listener lock. A host thread that
        // restores the state or changes the program holds the state lock while it notifies that same
        // parameter, so waiting for the state lock here could deadlock: while another thread holds
        // it the gesture opens no step (the state it would start from is being replaced).
        const juce::ScopedTryLock state (*stateLock);
        if (! state.isLocked())
            return;
        captureBefore();
    }
    if (! stepLabelled && pendingLabel.isEmpty())
    {
        const auto& parameters = processor.getParameters();
        const auto* parameter =
            juce::isPositiveAndBelow (parameterIndex, parameters.size()) ? parameters[parameterIndex] : nullptr;
        pendingLabel = labelForParameter (parameter);
    }
    ++openGestures;
    restartCommitTimer();
}

void MachineUndo::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    // A gesture that a host ends from another thread still closes, on the message thread: an
    // open gesture that never closed would hold back every later commit.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<MachineUndo> (this)] {
            if (weak != nullptr)
                weak->closeGesture();
        });
        return;
    }
    closeGesture();
}

void MachineUndo::closeGesture()
{
    if (! stepPending || ! acceptsChanges())
        return;
    openGestures = juce::jmax (0, openGestures - 1);
    restartCommitTimer();
}

void MachineUndo::timerCallback()
{
    if (! stepPending)
    {
        stopTimer();
        return;
    }
    if (openGestures <= 0 && clock() - lastChangeTime >= quietMilliseconds)
        commitUndoSnapshot();
}

void MachineUndo::commitUndoSnapshot()
{
    if (! stepPending)
        return;
    stepPending = false;
    stopTimer();

    auto after = captureState();
    if (after == beforeState)
        return; // the step changed nothing

    history.erase (history.begin() + (position + 1), history.end());
    history.push_back ({ std::move (after), pendingLabel });
    ++position;

    while ((int) history.size() > maxEntries)
    {
        history.erase (history.begin());
        --position;
    }
}

//==============================================================================
bool MachineUndo::restoreEntry (int index)
{
    const auto& state = history[(size_t) index].state;
    // A snapshot is a blob we made ourselves, but the host's interface counts in int.
    if (state.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;
    const ScopedUndoSuspend ignoreOwnChanges (*this);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

juce::String MachineUndo::undo()
{
    commitUndoSnapshot();
    if (position <= 0)
        return {};
    const auto label = history[(size_t) position].label;
    --position;
    restoreEntry (position);
    return withFallback (label);
}

juce::String MachineUndo::redo()
{
    commitUndoSnapshot();
    if (position + 1 >= (int) history.size())
        return {};
    ++position;
    restoreEntry (position);
    return withFallback (history[(size_t) position].label);
}

juce::String MachineUndo::getUndoName() const
{
    if (stepPending)
        return pendingLabel;
    if (position > 0)
        return history[(size_t) position].label;
    return {};
}

juce::String MachineUndo::getRedoName() const
{
    return canRedo() ? history[(size_t) position + 1].label : juce::String();
}

bool MachineUndo::canUndo() const noexcept
{
    return stepPending || position > 0;
}

bool MachineUndo::canRedo() const noexcept
{
    return ! stepPending && position + 1 < (int) history.size();
}

const MachineUndo::UndoEntry* MachineUndo::getEntry (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) history.size()) ? &history[(size_t) index] : nullptr;
}

//==============================================================================
void MachineUndo::beginDemoHold()
{
    commitUndoSnapshot();
    ++suspendCount;
    ++demoSuspendCount;
}

void MachineUndo::endDemoHold() noexcept
{
    if (demoSuspendCount <= 0)
        return;
    --demoSuspendCount;
    resume();
}

//==============================================================================
juce::String MachineUndo::labelForParameter (const juce::AudioProcessorParameter* parameter) const
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
    if (withId == nullptr || withId->paramID.isEmpty())
        return "CHANGE";

    const auto& id = withId->paramID;
    if (isPerObjectId (id))
    {
        const auto part = id.fromFirstOccurrenceOf ("_", false, false);
        if (part == "source")
            return objectLabel + " TYPE";
        if (part == "eq")
            return objectLabel + " EQ";
        if (part == "movedepth")
            return "DEPTH";
        if (part == "moverate" || part == "movenote")
            return "RATE";
        if (part == "movesync")
            return "SYNC";
        return objectLabel;
    }

    static const std::pair<const char*, const char*> fixedLabels[] = {
        { "source", "TYPE" },    { "output", "OUT" },  { "bypass", "POWER" },
        { "stereo", "PROCESS" }, { "cabauto", "CAB" }, { "motionpause", "PAUSE" },
    };
    for (const auto& [parameterId, label] : fixedLabels)
        if (id == parameterId)
            return label;

    return withId->getName (32).substring (0, 32).toUpperCase();
}
} // namespace kesh
