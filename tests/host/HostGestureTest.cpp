// What a host sees of a person's gestures on the bundle's screen: the mouse is moved and pressed by
// the X server itself (the XTEST extension), over the window the host opened, and the host watches
// the parameters of the plug-in it loaded. Every value the window changes must arrive inside a
// change gesture (begin ... end), as automation systems and undo histories of hosts expect.

#include "PluginUnderTest.h"
#include "ServerPointer.h"

#include <gtest/gtest.h>

#include <map>
#include <stdlib.h>

using hallwick::test::loadPlugin;

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The host's listener on every parameter of the plug-in it loaded. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessor& p) : plugin (p)
    {
        for (auto* parameter : plugin.getParameters())
            parameter->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : plugin.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override
    {
        ++changes[nameOf (index)];
        if (open[index] <= 0)
            outside.add (nameOf (index));
    }
    void parameterGestureChanged (int index, bool starting) override
    {
        open[index] += starting ? 1 : -1;
        ++(starting ? begins : ends)[nameOf (index)];
    }
    juce::String nameOf (int index) const { return plugin.getParameters()[index]->getName (64); }
    int stillOpen() const
    {
        int n = 0;
        for (const auto& [index, count] : open)
            n += count;
        return n;
    }
    float valueOf (const juce::String& name) const
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p->getValue();
        return -1.0f;
    }

    juce::AudioProcessor& plugin;
    std::map<int, int> open;
    std::map<juce::String, int> changes, begins, ends;
    juce::StringArray outside;
};

/** The X server's pointer, with time for the plug-in's window to take each event. */
struct Mouse
{
    void moveTo (juce::Point<int> p)
    {
        pointer.moveTo (p.x, p.y);
        pump (40);
    }
    void button (bool down)
    {
        pointer.leftButton (down);
        pump (40);
    }
    hallwick::test::ServerPointer pointer;
};
} // namespace

TEST (HostGestures, EveryChangeTheScreenMakesArrivesInsideAChangeGesture)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    Mouse pointer;
    if (! pointer.pointer.usable())
        GTEST_SKIP() << "the display has no XTEST extension";

    // The bundle keeps its settings in the user's configuration folder: a temporary one here.
    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("hallwick-gesture-config", "", false);
    const juce::String previousConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    juce::String error;
    auto plugin = loadPlugin (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (48000.0, 512);
    plugin->setCurrentProgram (0); // NEW MISSION: echoes 1 and 2, far from the screen's middle
    pump (100);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (30, 30);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pump (600);
    ASSERT_TRUE (editor->isShowing());

    // The middle of the phosphor screen (cell 128, 92, on the empty field): the screen fills panel
    // units 37.5 .. 682.5 by 42.5 .. 537.5 of the window's 870-unit width.
    const double s = editor->getWidth() / 870.0;
    const auto middle =
        editor->getScreenPosition() + juce::Point<int> ((int) std::lround (360.0 * s), (int) std::lround (290.0 * s));
    auto watch = std::make_unique<GestureLog> (*plugin);
    auto& log = *watch;
    pointer.moveTo (middle);

    // Held still on the empty field, the press builds the dub throw; let go, it falls back to 0.
    pointer.button (true);
    pump (700);
    for (int i = 0; i < 100 && log.valueOf ("Dub Throw") <= 0.3f; ++i) // a slow (sanitized) build's frames
        pump (50);
    EXPECT_GT (log.valueOf ("Dub Throw"), 0.3f);
    EXPECT_EQ (log.begins["Dub Throw"], 1);
    EXPECT_EQ (log.stillOpen(), 1) << "the dub throw's gesture lasts as long as it is up";
    pointer.button (false);
    for (int i = 0; i < 100 && log.valueOf ("Dub Throw") > 0.0f; ++i)
        pump (50);
    EXPECT_EQ (log.valueOf ("Dub Throw"), 0.0f);
    EXPECT_EQ (log.ends["Dub Throw"], 1);

    // A double click there drops echo 3: its time, band, pan, feedback and type, each in a gesture.
    pointer.button (true);
    pointer.button (false);
    pointer.button (true);
    pointer.button (false);
    pump (300);
    EXPECT_GT (log.valueOf ("Echo 3 Feedback / Flip"), 0.5f) << "echo 3 exists";
    for (const char* name : { "Echo 3 Time", "Echo 3 Band", "Echo 3 Pan", "Echo 3 Feedback / Flip", "Echo 3 Type" })
    {
        EXPECT_GE (log.begins[name], 1) << name;
        EXPECT_EQ (log.begins[name], log.ends[name]) << name;
    }

    // Dragged up, echo 3 follows; the press holds one gesture on each of its parameters from the
    // press to the release, so that a host in touch automation sees one touch however many mouse
    // events the drag has. Let go, it rests.
    const char* const dragged[] = { "Echo 3 Time", "Echo 3 Band", "Echo 3 Pan", "Echo 3 Feedback / Flip" };
    std::map<juce::String, int> beginsBefore, endsBefore, changesBefore;
    for (const char* name : dragged)
    {
        beginsBefore[name] = log.begins[name];
        endsBefore[name] = log.ends[name];
        changesBefore[name] = log.changes[name];
    }
    pointer.button (true);
    for (int i = 1; i <= 10; ++i)
        pointer.moveTo (middle - juce::Point<int> (0, 4 * i));
    EXPECT_GT (log.changes["Echo 3 Feedback / Flip"] - changesBefore["Echo 3 Feedback / Flip"], 5)
        << "the echo followed the pointer event by event";
    for (const char* name : dragged)
    {
        EXPECT_EQ (log.begins[name] - beginsBefore[name], 1) << name;
        EXPECT_EQ (log.ends[name] - endsBefore[name], 0) << name << " is held while the button is down";
    }
    EXPECT_EQ (log.stillOpen(), 4);
    pointer.button (false);
    pump (300);
    for (const char* name : dragged)
    {
        EXPECT_EQ (log.begins[name] - beginsBefore[name], 1) << name;
        EXPECT_EQ (log.ends[name] - endsBefore[name], 1) << name;
    }
    EXPECT_GT (log.valueOf ("Echo 3 Feedback / Flip"), 0.6f) << "higher: more feedback";

    EXPECT_EQ (log.stillOpen(), 0);
    EXPECT_TRUE (log.outside.isEmpty()) << log.outside.joinIntoString (", ");

    watch.reset();
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
    plugin->releaseResources();
    plugin.reset();
    if (previousConfig.isNotEmpty())
        setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
    config.deleteRecursively();
}
