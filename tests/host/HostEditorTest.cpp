// The bundle's window as a host opens it: in a real window on the desktop, resized and closed ten
// times in a row while audio runs on another thread.

#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

using hallwick::test::loadPlugin;

namespace
{
/** Resident memory of this process in bytes. */
size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (size_t) sysconf (_SC_PAGESIZE);
}

// Under ThreadSanitizer everything runs several times slower: the resize settles longer, and three
// windows show what threads meet in (its shadow memory also makes the memory check meaningless).
#if defined(__SANITIZE_THREAD__)
constexpr int resizeSettleMs = 5000;
constexpr int windowRounds = 3;
#else
constexpr int resizeSettleMs = 400;
constexpr int windowRounds = 10;
#endif

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A host's audio thread: blocks of a sine through the plug-in until stopped. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread()
    {
        running.store (false);
        thread.join();
    }
    int blocks() const { return blockCount.load(); }
    bool finite() const { return outputFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running.load())
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = 0.5f * (float) std::sin (phase);
                phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0,
                                   2.0 * juce::MathConstants<double>::pi);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        outputFinite.store (false);
            blockCount.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::atomic<bool> outputFinite { true };
    std::thread thread;
};
} // namespace

TEST (HostEditor, OpensResizesAndClosesTenTimesWhileAudioRuns)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    juce::String error;
    auto plugin = loadPlugin (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    // The bundle keeps its window width in the user's configuration folder: point that at a
    // temporary folder for this test.
    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("hallwick-host-config", "", false);
    const juce::String previousConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    const bool fullHdDisplay =
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getHeight() == 1080;

    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    size_t memoryAfterSecond = 0;
    {
        AudioThread audio (*plugin);
        for (int round = 0; round < windowRounds; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << "round " << round;
            editor->setTopLeftPosition (30, 30);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
            editor->setVisible (true);
            pump (150);
            EXPECT_TRUE (editor->isShowing()) << "round " << round;
            // The first window follows the display (1134 x 756 on a 1920 x 1080 screen); every
            // later one opens at the width the previous one was left at.
            if (round > 0)
            {
                EXPECT_EQ (editor->getWidth(), 720 + 60 * (round - 1));
            }
            else if (fullHdDisplay)
            {
                EXPECT_EQ (editor->getWidth(), 1134);
            }
            EXPECT_NEAR (editor->getWidth() / (double) editor->getHeight(), 1.5, 0.01) << "round " << round;

            const int width = 720 + 60 * round;
            editor->setSize (width, juce::roundToInt (width / 1.5));
            // JUCE 7.0.5's window embedding (the host's side, not the plug-in's) answers the plug-in
            // window's resize with a deferred call that holds the embedding by a plain pointer; a
            // window deleted before that call runs makes it touch freed memory. Give the resize time
            // to arrive and its call time to run before the window goes, as a person would (longer
            // under ThreadSanitizer, where the plug-in answers the resize several times slower).
            pump (resizeSettleMs);
            EXPECT_TRUE (editor->isShowing());

            // Closed as a host closes it: the window goes with its editor (taking the window off
            // the desktop first would destroy the X window that the host's embedding still uses).
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
            pump (50);
            if (round == 1)
                memoryAfterSecond = residentBytes();
        }
        EXPECT_GT (audio.blocks(), 50);
        EXPECT_TRUE (audio.finite());
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    // One window holds about 25 MB of screen tables and images: eight lost windows would show.
    if (windowRounds == 10)
    {
        const double grownMb = ((double) residentBytes() - (double) memoryAfterSecond) / (1024.0 * 1024.0);
        EXPECT_LT (grownMb, 40.0) << "memory grew by " << grownMb << " MB over eight windows";
    }
    plugin->releaseResources();
    plugin.reset();
    if (previousConfig.isNotEmpty())
        setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
    config.deleteRecursively();
}
