#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace kesh
{
/**
    The undo history of a machine, kept as whole-state snapshots.

    Every entry is the complete plug-in state after a change, with the short upper-case label
    the interface shows. A step opens when a parameter gesture begins or when a scene or a
    mission action calls noteChange(); it commits once things have been quiet for 300 ms with
    no gesture open, so a drag or a burst of clicks becomes one step. Undo and redo write a
    stored snapshot back through the processor's state restore while the history ignores the
    changes that restore makes.

    Everything here runs on the message thread: gestures that a host sends from another thread
    are dropped, and nothing is recorded while the history is suspended. A gesture that begins
    while another thread holds the state lock (a host restoring the state or changing the
    program from its own thread) opens no step.
*/
class MachineUndo : public juce::AudioProcessorListener, public juce::Timer
{
public:
    struct UndoEntry
    {
        juce::MemoryBlock state;
        juce::String label; // the change that led to this state; empty for the first entry
    };

    using Clock = std::function<double()>;

    static constexpr int maxEntries = 51;
    static constexpr double quietMilliseconds = 300.0;
    static constexpr int timerPeriodMilliseconds = 50;

    /** objectLabel is the word for per-object parameters ("BALL"). Registers as a listener. */
    MachineUndo (juce::AudioProcessor& processor, juce::String objectLabel);
    ~MachineUndo() override;

    MachineUndo (const MachineUndo&) = delete;
    MachineUndo& operator= (const MachineUndo&) = delete;

    //==========================================================================
    /** Opens or continues a step with an explicit label that later gestures keep. */
    void noteChange (const juce::String& label);

    /** Closes the pending step: appends the new state, or nothing when it did not change. */
    void commitUndoSnapshot();

    /** Steps back or forward; the label of that step ("CHANGE" when it has none), or empty
        when there was nothing to do. A pending step is committed first. */
    juce::String undo();
    juce::String redo();

    juce::String getUndoName() const;
    juce::String getRedoName() const;
    bool canUndo() const noexcept;
    bool canRedo() const noexcept;

    /** The processor's current state blob. */
    juce::MemoryBlock captureState();

    /** The label a gesture on this parameter gives its step. */
    juce::String labelForParameter (const juce::AudioProcessorParameter* parameter) const;

    //==========================================================================
    /** Nothing is recorded while suspended; the calls nest. */
    void suspend() noexcept { ++suspendCount; }
    void resume() noexcept
    {
        if (suspendCount > 0)
            --suspendCount;
    }
    bool isSuspended() const noexcept { return suspendCount > 0; }

    /** A demonstration starts: the pending step is committed, then recording stops until
        endDemoHold(). A sandbox processor holds its own history for its whole life. */
    void beginDemoHold();
    /** Releases one demonstration hold; nothing when none is held. */
    void endDemoHold() noexcept;
    int getDemoSuspendCount() const noexcept { return demoSuspendCount; }

    const juce::String& getObjectLabel() const noexcept { return objectLabel; }

    //==========================================================================
    /** The time source in milliseconds (default: the high-resolution millisecond counter). */
    void setClock (Clock newClock);

    /** The lock that the processor's state writer and reader, and its program changes, hold for
        their whole call (default: one of the history's own). */
    void setStateLock (juce::CriticalSection& lock) noexcept { stateLock = &lock; }

    int getNumEntries() const noexcept { return (int) history.size(); }
    int getPosition() const noexcept { return position; }
    bool isStepPending() const noexcept { return stepPending; }
    int getOpenGestures() const noexcept { return openGestures; }
    const UndoEntry* getEntry (int index) const noexcept;

    //==========================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    /** Commits when a step is pending, no gesture is open and 300 ms have passed quietly. */
    void timerCallback() override;

private:
    bool acceptsChanges() const;
    void closeGesture();
    void captureBefore();
    void restartCommitTimer();
    bool restoreEntry (int index);

    Clock clock;
    juce::AudioProcessor& processor;
    juce::CriticalSection ownStateLock;
    juce::CriticalSection* stateLock = &ownStateLock;
    juce::String objectLabel;
    std::vector<UndoEntry> history;
    int position = -1;
    int openGestures = 0;
    int suspendCount = 0;
    int demoSuspendCount = 0;
    bool stepPending = false;
    bool stepLabelled = false;
    juce::String pendingLabel;
    juce::MemoryBlock beforeState;
    double lastChangeTime = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MachineUndo)
};

/** Suspends an undo history (when there is one) for its lifetime. */
class ScopedUndoSuspend
{
public:
    explicit ScopedUndoSuspend (MachineUndo& u) noexcept : undo (&u) { undo->suspend(); }
    explicit ScopedUndoSuspend (MachineUndo* u) noexcept : undo (u)
    {
        if (undo != nullptr)
            undo->suspend();
    }
    ~ScopedUndoSuspend()
    {
        if (undo != nullptr)
            undo->resume();
    }
    ScopedUndoSuspend (const ScopedUndoSuspend&) = delete;
    ScopedUndoSuspend& operator= (const ScopedUndoSuspend&) = delete;

private:
    MachineUndo* undo;
};
} // namespace kesh
