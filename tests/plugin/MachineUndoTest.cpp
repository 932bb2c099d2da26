/*
 * Tests MachineUndo, an undo history that stores whole snapshots of an audio processor's state.
 * The fixture builds a SnapshotProcessor, whose state is simply its raw parameter values, and
 * attaches a MachineUndo that uses the word "BALL". It also replaces the history's clock with a
 * field the tests advance by hand, so each test can step through the quiet time by calling
 * timerCallback directly. Tests make changes through parameter gestures, let the pending step
 * commit, and then check entry counts, position, labels and restored values across undo and redo.
 * The last test checks how gesture labels come from parameter ids and does not use the fixture.
 */
#include "machine/MachineUndo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace kesh;

namespace
{
/** A parameter that has no id at all. */
class AnonymousParameter : public juce::AudioProcessorParameter
{
public:
    // Has no ParameterID, so the label test expects the fallback "CHANGE" for it.
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Anonymous"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

private:
    float value = 0.0f;
};

/**
    A processor whose state is the list of its parameter values. Its state restore sets the
    values inside change gestures, as a real processor's parameter tree does, so a history
    that failed to ignore its own restores would record them.
*/
class SnapshotProcessor : public juce::AudioProcessor
{
public:
    using IdAndName = std::pair<const char*, const char*>;

    // The defaults give index 0 "z2_focus", labelled BALL, and index 1 "gain", labelled GAIN. Both
    // range over 0..1 with default 0.5, so every undo back to the start expects 0.5. The anonymous
    // parameter, when asked for, is always added last.
    explicit SnapshotProcessor (const std::vector<IdAndName>& parameters = { { "z2_focus", "Ball 2 X" },
                                                                             { "gain", "Gain" } },
                                bool withAnonymous = false)
    {
        for (const auto& [id, name] : parameters)
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, 0.0f, 1.0f, 0.5f));
        if (withAnonymous)
            addParameter (new AnonymousParameter());
    }

    // Indexes follow the order in which the constructor added the parameters.
    juce::AudioProcessorParameter& parameter (int index) { return *getParameters()[index]; }
    float value (int index) { return parameter (index).getValue(); }

    // Writes each parameter's float as raw bytes in parameter order, so the two default parameters
    // give an 8-byte block.
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        // Clears any earlier contents so the block holds this snapshot alone.
        dest.reset();
        for (auto* p : getParameters())
        {
            const float v = p->getValue();
            dest.append (&v, sizeof (v));
        }
    }

    void setStateInformation (const void* data, int size) override
    {
        const auto& parameters = getParameters();
        // Stops at the last parameter or before a float that would run past size. With size 6 only
        // parameter 0 is restored, because (1 + 1) * 4 = 8 > 6.
        for (int i = 0; i < parameters.size() && (i + 1) * (int) sizeof (float) <= size; ++i)
        {
            float v = 0.0f;
            std::memcpy (&v, static_cast<const char*> (data) + i * (int) sizeof (float), sizeof (v));
            parameters[i]->beginChangeGesture();
            parameters[i]->setValueNotifyingHost (v);
            parameters[i]->endChangeGesture();
        }
    }

    // The remaining overrides are empty stubs that AudioProcessor requires; the tests here call
    // none of them.
    const juce::String getName() const override { return "Snapshot"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};

class MachineUndoTest : public ::testing::Test
{
protected:
    MachineUndoTest()
    {
        // The lambda reads now through this, so time moves only when a test changes now.
        history.setClock ([this] { return now; });
    }

    /** One whole drag of a parameter: gesture, change, end of gesture. */
    void drag (int index, float v)
    {
        // The begin opens a pending step, and the set and the end count as changes, so each drag
        // restarts the quiet time.
        auto& prm = processor.parameter (index);
        prm.beginChangeGesture();
        prm.setValueNotifyingHost (v);
        prm.endChangeGesture();
    }

    /** Lets the quiet time pass and the timer fire. */
    void settle()
    {
        // 300 is the smallest wait that commits in CommitsOnlyAfterQuietWithNoGestureOpen, where
        // 299 after the release leaves the step pending.
        now += 300.0;
        history.timerCallback();
    }

    // Declared before processor and history because members are built in declaration order: now
    // and processor must exist when history binds to them.
    double now = 1000.0;
    SnapshotProcessor processor;
    MachineUndo history { processor, "BALL" };
};
} // namespace

// Entry 0 is the starting state, with an empty label, and entry 1 is the changed state. Position
// indexes the current state.
TEST_F (MachineUndoTest, FirstChangeLeavesTheStateBeforeAndAfter)
{
    EXPECT_FALSE (history.canUndo());
    drag (0, 0.8f);
    // A step that is pending but not yet committed already counts as undoable.
    EXPECT_TRUE (history.isStepPending());
    EXPECT_TRUE (history.canUndo());
    settle();

    ASSERT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getPosition(), 1);
    EXPECT_TRUE (history.getEntry (0)->label.isEmpty());
    EXPECT_EQ (history.getEntry (1)->label, "BALL");
    EXPECT_EQ (history.getUndoName(), "BALL");
    EXPECT_FALSE (history.canRedo());

    EXPECT_EQ (history.undo(), "BALL");
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
    EXPECT_EQ (history.getPosition(), 0);
    EXPECT_FALSE (history.canUndo());
    EXPECT_TRUE (history.canRedo());
    EXPECT_EQ (history.getRedoName(), "BALL");

    EXPECT_EQ (history.redo(), "BALL");
    EXPECT_FLOAT_EQ (processor.value (0), 0.8f);
    EXPECT_EQ (history.getPosition(), 1);
}

TEST_F (MachineUndoTest, CommitsOnlyAfterQuietWithNoGestureOpen)
{
    auto& prm = processor.parameter (1);
    prm.beginChangeGesture();
    prm.setValueNotifyingHost (0.9f);

    // Mouse held: however long the quiet, nothing commits.
    now += 60000.0;
    // Even a minute of quiet does not commit while a gesture is still open.
    history.timerCallback();
    EXPECT_TRUE (history.isStepPending());

    prm.endChangeGesture(); // the release counts as the latest change
    now += 299.0;
    history.timerCallback();
    EXPECT_TRUE (history.isStepPending());

    // This is exactly 300 after the release, which is enough to commit.
    now += 1.0;
    history.timerCallback();
    EXPECT_FALSE (history.isStepPending());
    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getUndoName(), "GAIN");
}

TEST_F (MachineUndoTest, BurstOfChangesWithinTheQuietTimeIsOneStep)
{
    for (int i = 1; i <= 5; ++i)
    {
        // Sets 0.15, 0.25, up to 0.55, each 200 apart. Since that is under 300, no timer call
        // finds enough quiet, and the whole burst becomes one entry.
        drag (0, 0.05f + 0.1f * (float) i);
        now += 200.0;
        history.timerCallback();
    }
    settle();
    EXPECT_EQ (history.getNumEntries(), 2);
    history.undo();
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
}

TEST_F (MachineUndoTest, GestureThatEndsWhereItBeganLeavesNoEntry)
{
    drag (0, 0.8f);
    settle();

    auto& prm = processor.parameter (0);
    prm.beginChangeGesture();
    prm.setValueNotifyingHost (0.2f);
    // The gesture ends at the value the last entry already holds, so committing adds nothing.
    prm.setValueNotifyingHost (0.8f);
    prm.endChangeGesture();
    settle();

    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getPosition(), 1);
    EXPECT_EQ (history.undo(), "BALL");
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
}

TEST_F (MachineUndoTest, HistoryKeepsTheNewestFiftyOneStates)
{
    // Step 10 gives 0.1, the oldest state expected to survive.
    const auto valueOfStep = [] (int step) { return (float) step / 100.0f; };
    for (int step = 1; step <= 60; ++step)
    {
        drag (1, valueOfStep (step));
        settle();
    }
    // The start plus 60 steps makes 61 states, of which the newest 51 are kept, so 50 undos are
    // possible.
    EXPECT_EQ (history.getNumEntries(), 51);
    EXPECT_EQ (history.getPosition(), 50);

    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE (history.undo().isEmpty()) << i;
    EXPECT_TRUE (history.undo().isEmpty());
    // The oldest ten states (the start and steps 1..9) are gone.
    EXPECT_FLOAT_EQ (processor.value (1), valueOfStep (10));
}

TEST_F (MachineUndoTest, UndoWhileAStepIsPendingCommitsItAndRevertsIt)
{
    drag (0, 0.7f);
    ASSERT_TRUE (history.isStepPending());

    // Undo first commits the pending step and then reverts it, leaving it available for redo.
    EXPECT_EQ (history.undo(), "BALL");
    EXPECT_FALSE (history.isStepPending());
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getPosition(), 0);
    EXPECT_TRUE (history.canRedo());
}

TEST_F (MachineUndoTest, RestoresAndSuspendedChangesRecordNothing)
{
    drag (0, 0.8f);
    settle();

    history.undo(); // the restore runs gestures on every parameter
    EXPECT_FALSE (history.isStepPending());
    history.redo();
    EXPECT_FALSE (history.isStepPending());
    EXPECT_EQ (history.getNumEntries(), 2);

    {
        // While suspended, neither gestures nor noteChange open a step.
        const ScopedUndoSuspend quiet (history);
        drag (1, 0.1f);
        history.noteChange ("MOVE");
        EXPECT_TRUE (history.isSuspended());
    }
    EXPECT_FALSE (history.isSuspended());
    EXPECT_FALSE (history.isStepPending());
    EXPECT_EQ (history.getNumEntries(), 2);

    // The next step starts from the true state, the unrecorded change included.
    drag (0, 0.3f);
    settle();
    history.undo();
    // The step's before-state holds parameter 1 at 0.1, so the history took its snapshot from the
    // live processor, not from its last entry.
    EXPECT_FLOAT_EQ (processor.value (0), 0.8f);
    EXPECT_FLOAT_EQ (processor.value (1), 0.1f);
}

TEST_F (MachineUndoTest, LabelledStepKeepsItsLabelThroughLaterGestures)
{
    // A label noted before the gestures names the whole step. The second drag comes 100 later,
    // within the quiet time, so it joins the same step.
    history.noteChange ("MOVE");
    drag (0, 0.6f);
    now += 100.0;
    drag (1, 0.2f);
    settle();

    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getUndoName(), "MOVE");
    EXPECT_EQ (history.undo(), "MOVE");
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
    EXPECT_FLOAT_EQ (processor.value (1), 0.5f);
}

TEST_F (MachineUndoTest, FirstGestureNamesAnUnlabelledStep)
{
    drag (1, 0.2f);
    drag (0, 0.6f);
    // Both drags fall into one pending step, and the first gesture, on gain, gives its name.
    EXPECT_EQ (history.getUndoName(), "GAIN");
}

TEST_F (MachineUndoTest, UndoAndRedoAtTheEndsDoNothing)
{
    EXPECT_TRUE (history.undo().isEmpty());
    EXPECT_TRUE (history.redo().isEmpty());

    drag (0, 0.8f);
    settle();
    EXPECT_TRUE (history.redo().isEmpty());
    EXPECT_FLOAT_EQ (processor.value (0), 0.8f);
    EXPECT_EQ (history.getPosition(), 1);

    history.undo();
    EXPECT_TRUE (history.undo().isEmpty());
    EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
    EXPECT_EQ (history.getPosition(), 0);
}

TEST_F (MachineUndoTest, NewStepAfterUndoDropsTheRedoSteps)
{
    drag (0, 0.8f);
    settle();
    drag (0, 0.9f);
    settle();
    history.undo();
    history.undo();
    ASSERT_TRUE (history.canRedo());

    // A new step from position 0 discards both redo states, which leaves only the start and this
    // step.
    drag (1, 0.1f);
    settle();
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_TRUE (history.getRedoName().isEmpty());
}

TEST_F (MachineUndoTest, EmptyLabelIsReportedAsChange)
{
    history.noteChange ({});
    drag (0, 0.1f);
    settle();
    // getUndoName passes the empty label through, while undo and redo report "CHANGE".
    EXPECT_TRUE (history.getUndoName().isEmpty());
    EXPECT_EQ (history.undo(), "CHANGE");
    EXPECT_EQ (history.redo(), "CHANGE");
}

TEST_F (MachineUndoTest, GesturesFromOtherThreadsAreIgnored)
{
    // The test's own thread plays the message thread here, so a whole gesture made on a new thread
    // records nothing.
    std::thread host ([this] { drag (0, 0.9f); });
    host.join();
    EXPECT_FALSE (history.isStepPending());
    EXPECT_FALSE (history.canUndo());
}

TEST_F (MachineUndoTest, AGestureEndedOnAnotherThreadStillCloses)
{
    auto& prm = processor.parameter (0);
    prm.beginChangeGesture();
    prm.setValueNotifyingHost (0.9f);
    // Only the end happens off the message thread. It takes effect once the dispatch loop below
    // delivers it, and until then the gesture stays open.
    std::thread host ([&prm] { prm.endChangeGesture(); });
    host.join();
    settle();
    EXPECT_TRUE (history.isStepPending()); // the end has not reached the message thread yet

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    settle();
    EXPECT_FALSE (history.isStepPending());
    EXPECT_EQ (history.getNumEntries(), 2);
}

TEST_F (MachineUndoTest, DemonstrationHoldCommitsThenSuspends)
{
    drag (0, 0.8f);
    // Commits the pending drag at once, adding an entry, and raises the demo suspend count to 1.
    history.beginDemoHold();
    EXPECT_FALSE (history.isStepPending());
    EXPECT_EQ (history.getNumEntries(), 2);
    EXPECT_EQ (history.getDemoSuspendCount(), 1);

    drag (0, 0.2f);
    EXPECT_FALSE (history.isStepPending());

    {
        // A release without a demonstration hold never ends somebody else's suspension.
        const ScopedUndoSuspend other (history);
        // The second call finds the count already at 0 and leaves it there. The scoped suspension
        // keeps the history suspended.
        history.endDemoHold();
        history.endDemoHold();
        EXPECT_EQ (history.getDemoSuspendCount(), 0);
        EXPECT_TRUE (history.isSuspended());
    }
    EXPECT_FALSE (history.isSuspended());
    // With both suspensions released, a drag opens a step again.
    drag (0, 0.4f);
    EXPECT_TRUE (history.isStepPending());
}

TEST (MachineUndoLabels, GestureLabelsComeFromTheParameterId)
{
    const struct
    {
        const char* id;
        const char* name;
        const char* label;
    } cases[] = {
        { "z2_focus", "Echo 2 Time", "BALL" },
        { "z2_width", "Echo 2 Band", "BALL" },
        { "z8_db", "Echo 8 Feedback", "BALL" },
        { "z1_on", "Echo 1 On", "BALL" },
        { "z2_source", "Echo 2 Pan", "BALL TYPE" },
        { "z3_eq", "EQ 3", "BALL EQ" },
        { "z4_movedepth", "Depth", "DEPTH" },
        { "z4_moverate", "Rate", "RATE" },
        { "z4_movenote", "Note", "RATE" },
        { "z4_movesync", "Sync", "SYNC" },
        { "source", "Type", "TYPE" },
        { "output", "Output", "OUT" },
        { "bypass", "Power", "POWER" },
        { "stereo", "Stereo", "PROCESS" },
        { "cabauto", "Cab", "CAB" },
        { "motionpause", "Pause", "PAUSE" },
        { "mix", "Mix", "MIX" },
        { "zz_focus", "Not An Object", "NOT AN OBJECT" },
        { "z1focus", "No Part", "NO PART" },
        { "echodrive", "Drive with a name far longer than thirty-two", "DRIVE WITH A NAME FAR LONGER THA" },
    };
    // Each case becomes one parameter in table order, with the anonymous parameter appended at
    // index std::size (cases).
    std::vector<SnapshotProcessor::IdAndName> parameters;
    for (const auto& c : cases)
        parameters.emplace_back (c.id, c.name);
    SnapshotProcessor processor (parameters, true);
    MachineUndo history (processor, "BALL");

    // Opening a gesture without changing any value makes the pending step's label readable, and
    // the commit then adds nothing.
    const auto labelOf = [&] (int index) {
        auto& prm = processor.parameter (index);
        prm.beginChangeGesture();
        const auto label = history.getUndoName();
        prm.endChangeGesture();
        history.commitUndoSnapshot(); // nothing changed: no entry
        return label;
    };

    // Ids with a z-digit-underscore prefix and an object part map to the word, with TYPE or EQ
    // appended for some parts. Move parts, shared ids and unmatched ids have their own labels. An
    // unmatched id falls back to its upper-cased name cut to 32 characters.
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (labelOf (i), cases[i].label) << cases[i].id;
    EXPECT_EQ (labelOf ((int) std::size (cases)), "CHANGE");
    // None of the label probes adds an entry, so only the starting state remains.
    EXPECT_EQ (history.getNumEntries(), 1);

    // A different word replaces BALL in object labels, and a null parameter gets "CHANGE".
    MachineUndo otherWord (processor, "ECHO");
    EXPECT_EQ (otherWord.labelForParameter (&processor.parameter (4)), "ECHO TYPE");
    EXPECT_EQ (otherWord.labelForParameter (nullptr), "CHANGE");
}
