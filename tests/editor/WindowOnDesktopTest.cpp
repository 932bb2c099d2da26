// The window in a real window on the desktop (Xvfb with a window manager): its default size, the
// waker, the deferred rebuild after a resize, the spectrum of real audio, and opening, resizing
// and closing while the audio thread runs.

#include "EditorFixture.h"

#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

#include <atomic>
#include <thread>

using namespace kesh;
using namespace kesh::test;

namespace
{
// Runs each test against the real display: the query set in SetUp replaces any test display, and
// the whole test is skipped when there is no primary display.
class DesktopTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // An empty query drops any display a test has set, so the window's default size is read
        // from the real screen's user area.
        MachineEditor::setDisplayQueryForTests ({}); // the real display
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
    }
};
} // namespace

TEST_F (DesktopTest, OpensAtItsDefaultSizeAndAMouseMoveWakesIt)
{
    juce::Rectangle<int> userArea;
    // The window's starting width is computed from this same user area, so the test can check it
    // through initialWidth instead of through a fixed number.
    ASSERT_TRUE (MachineEditor::primaryDisplayUserArea (userArea));
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    EXPECT_EQ (editor.getWidth(), MachineEditor::initialWidth (0, &userArea)) << userArea.toString();
    if (userArea.getHeight() == 1080)
    {
        EXPECT_EQ (editor.getWidth(), 1134); // the harness's 1920 x 1080 screen
    }
    // The height keeps a 3:2 ratio with the width, rounded to the nearest pixel; a width of 1134
    // gives 756.
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (editor.getWidth() / 1.5));

    ASSERT_TRUE (openOnDesktop (editor));
    EXPECT_TRUE (editor.isShowing());
    // 21 frames at 1/30 s move the fake clock 0.7 s, by which time the editor is expected to have
    // gone idle.
    runFrames (editor, clock, 21);
    ASSERT_TRUE (editor.isIdle());

    // A real mouse event through the window's peer: the screen hears it, and so does the waker.
    ASSERT_TRUE (peerMouseMove (editor.getScreen(), screenPointAtCell (editor.getScreen(), 60.5, 8.5)));
    EXPECT_FALSE (editor.isIdle());
    // Once woken, the frame timer is back to a 33 ms period, about 30 frames per second.
    EXPECT_EQ (editor.getTimerInterval(), 33);
    EXPECT_EQ (editor.getScreen().getHoveredBarItem(), 2);

    // A press and a release on the field are dated on the interface clock before they reach the
    // scene.
    ASSERT_TRUE (peerMouseDown (editor.getScreen(), screenPointAtCell (editor.getScreen(), 120.0, 90.0)));
    ASSERT_TRUE (peerMouseUp (editor.getScreen(), screenPointAtCell (editor.getScreen(), 120.0, 90.0)));
    // Only the press and the release are expected to reach the scene with a time.
    EXPECT_EQ (scene->eventTimes.size(), 2u);
    closeFromDesktop (editor);
}

// Pins the resize delay: no rebuild 0.1 s after the last size change, but a rebuild by 0.16 s.
TEST_F (DesktopTest, ResizingRebuildsTheScreenOnlyAfterAPause)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    ASSERT_TRUE (openOnDesktop (editor));
    const auto& composer = editor.getScreen().getComposer();
    // The composer is held by reference, so the checks below read its width as it is after each
    // frame.
    const int firstWidth = composer.width;

    editor.setSize (900, 600);
    runFrame (editor, clock, 0.1);
    editor.setSize (960, 640); // still dragging
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (composer.width, firstWidth) << "rebuilt while the window was still being resized";
    runFrame (editor, clock, 0.06);
    EXPECT_EQ (composer.width, editor.getScreen().getWidth());
    EXPECT_EQ (editor.getScreen().getWidth(), 713);

    // A zoom rebuilds at once.
    editor.setZoom (true);
    EXPECT_EQ (composer.width, 960);
    closeFromDesktop (editor);
}

TEST_F (DesktopTest, AudioThroughTheMachineLightsTheBars)
{
    // The scene is built through the definition's makeScene, so the test keeps a raw pointer to it
    // in echoScene and reads it only while the editor is open.
    MachineDefinition definition = buildMachineDefinition();
    FakeScene* echoScene = nullptr;
    definition.makeScene = [&echoScene] (MachineEditor&, MachineProcessor&) {
        auto s = std::make_unique<FakeScene>();
        echoScene = s.get();
        return s;
    };
    MachineProcessor processor (definition);
    processor.prepareToPlay (48000.0, 512);
    MachineEditor editor (processor);
    ASSERT_TRUE (openOnDesktop (editor));
    double phase = 0.0;
    runFrame (editor, clock); // arms the scope
    for (int f = 0; f < 40; ++f)
    {
        // Each frame feeds 1/30 s of a 1 kHz sine: 1600 samples, processed as blocks of 512, 512,
        // 512 and 64.
        processSine (processor, 48000.0, 512, 1000.0, 1.0 / 30.0, phase);
        runFrame (editor, clock);
    }
    // A 1 kHz tone is expected to fill band 8 and leave band 2 at zero.
    EXPECT_GT (echoScene->lastFrame.bandLevels[8], 0.99f);
    EXPECT_EQ (echoScene->lastFrame.bandLevels[2], 0.0f);
    EXPECT_GT (editor.getSoundLevel(), 0.4f);
    closeFromDesktop (editor);
}

TEST_F (DesktopTest, OpensResizesAndClosesWhileTheAudioThreadRuns)
{
    MachineProcessor processor (buildMachineDefinition());
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // The audio thread renders 256-sample blocks of a 0.4 amplitude sine, stepping 0.13 rad per
    // sample, while the loop below builds and tears down editors. The short sleep keeps the thread
    // from spinning.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i)
            {
                const float v = 0.4f * (float) std::sin (phase += 0.13);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        // The editor comes from the processor itself, as a host would get it, and is owned here
        // for exactly one round.
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (openOnDesktop (*editor));
        auto& machineEditor = dynamic_cast<MachineEditor&> (*editor);
        runFrames (machineEditor, clock, 5);
        // The rounds use 720 x 480, 840 x 560 and 960 x 640.
        editor->setSize (720 + 120 * round, juce::roundToInt ((720 + 120 * round) / 1.5));
        pumpMessages (50);
        // Frames of 0.2 s are longer than the resize pause, so the deferred rebuild runs while
        // audio is still flowing.
        runFrames (machineEditor, clock, 5, 0.2);
        closeFromDesktop (*editor);
        // The processor is told about the editor before the editor is destroyed.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    // The thread is stopped and joined before its block count is read. More than 10 blocks shows
    // the audio really ran alongside the windows.
    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 10);
}
