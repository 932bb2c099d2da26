#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kesh
{
/**
    The undo history of whole-state snapshots. While suspended it records nothing: the
    machine's own writes (type resets, mission loads, state restores) never become steps.
*/
class MachineUndo
{
public:
    MachineUndo (juce::AudioProcessor& processor, juce::String objectLabel);

    void suspend() noexcept { ++suspendCount; }
    void resume() noexcept
    {
        if (suspendCount > 0)
            --suspendCount;
    }
    bool isSuspended() const noexcept { return suspendCount > 0; }
    const juce::String& getObjectLabel() const noexcept { return objectLabel; }

    /** The demonstration's hold: suspended for as long as a sandbox lives. */
    void beginDemoHold() noexcept
    {
        ++suspendCount;
        ++demoSuspendCount;
    }
    void endDemoHold() noexcept
    {
        if (demoSuspendCount > 0)
        {
            --demoSuspendCount;
            resume();
        }
    }
    int getDemoSuspendCount() const noexcept { return demoSuspendCount; }

private:
    juce::AudioProcessor& processor;
    juce::String objectLabel;
    int suspendCount = 0;
    int demoSuspendCount = 0;
};

/** Suspends an undo history for its lifetime. */
class ScopedUndoSuspend
{
public:
    explicit ScopedUndoSuspend (MachineUndo& u) : undo (u) { undo.suspend(); }
    ~ScopedUndoSuspend() { undo.resume(); }
    ScopedUndoSuspend (const ScopedUndoSuspend&) = delete;
    ScopedUndoSuspend& operator= (const ScopedUndoSuspend&) = delete;

private:
    MachineUndo& undo;
};
} // namespace kesh
