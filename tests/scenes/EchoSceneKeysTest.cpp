// The echo scene's keys, status line and bar buttons through the window of the real processor.

#include "EchoGestureFixture.h"

#include "echo/EchoTime.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
juce::KeyPress typed (char c, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (c, mods, (juce::juce_wchar) c);
}

/** The field position whose echo time, at 1X and 120 BPM, is `seconds`. */
double positionForSeconds (double seconds)
{
    return echo::delayToPosition (seconds * 2.0 / 0.5, 6);
}
} // namespace

TEST_F (EchoGestureTest, TheKeysSetTheClockFreezeSelectAndRemove)
{
    onlyEchoes ({ { 0, 0.3, 0.5 }, { 3, 0.6, 0.4 }, { 6, 0.8, 0.7 } });
    step (1.0);
    HostView host (processor);

    const struct
    {
        char key;
        juce::ModifierKeys mods;
        const char* id;
        double value;
        const char* toast;
    } keys[] = {
        { '3', {}, "clockx", 2.0, "CLOCK 4X" },
        { '4', juce::ModifierKeys::shiftModifier, "clockx", 3.0, "CLOCK 8X" }, // any modifiers
        { '2', {}, "clockx", 1.0, "CLOCK 2X" },
        { '1', {}, "clockx", 0.0, "CLOCK 1X" },
        { 'F', {}, "freeze", 1.0, "FROZEN" },
        { 'f', {}, "freeze", 0.0, "MELTED" },
    };
    for (const auto& k : keys)
    {
        EXPECT_TRUE (sendKey (*editor, typed (k.key, k.mods))) << k.key;
        EXPECT_EQ (global (k.id), k.value) << k.key;
        EXPECT_EQ (toast(), k.toast) << k.key;
    }
    EXPECT_EQ (host.beginsOf ("clockx"), 4);
    EXPECT_EQ (host.beginsOf ("freeze"), 2);

    // Ctrl+A selects every live echo; Escape clears the selection, and without one is not used.
    EchoScene& s = scene();
    EXPECT_TRUE (sendKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a')));
    EXPECT_EQ (s.countSelectedLive(), 3);
    EXPECT_TRUE (s.selected[0] && s.selected[3] && s.selected[6]);
    EXPECT_TRUE (sendKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (s.countSelectedLive(), 0);
    EXPECT_FALSE (sendKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey)));

    // Backspace with neither selection nor hovered echo is not used; over an echo it removes that one.
    pointer.move (60.0, 40.0);
    step();
    EXPECT_FALSE (sendKey (*editor, juce::KeyPress (juce::KeyPress::backspaceKey)));
    pointer.move (cellX (0.6) + 4.0, cellY (0.4));
    step();
    EXPECT_TRUE (sendKey (*editor, juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (plain (3, "db"), 0.0);
    EXPECT_NEAR (plain (0, "db"), 0.5, 1.0e-6);

    // Delete with a selection removes the whole selection at once, whatever is hovered.
    step();
    pointer.click (cellX (0.3), cellY (0.5));
    pointer.click (cellX (0.8), cellY (0.7), 1,
                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (s.countSelectedLive(), 2);
    EXPECT_TRUE (sendKey (*editor, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (plain (0, "db"), 0.0);
    EXPECT_EQ (plain (6, "db"), 0.0);
    EXPECT_EQ (s.countSelectedLive(), 0);
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);

    // Keys the scene has no use for go back to the window.
    EXPECT_FALSE (sendKey (*editor, typed ('5')));
    EXPECT_FALSE (sendKey (*editor, typed ('x')));
}

TEST_F (EchoGestureTest, ReturnOpensTheSelectionsMenuOnlyWhileNoEchoIsHeld)
{
    onlyEchoes ({ { 2, 0.4, 0.5 } });
    step (1.0);
    // Nothing selected: Return is not the scene's.
    EXPECT_FALSE (sendKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    // Held: not while the echo is dragged; once it is let go, Return opens its menu.
    pointer.press (cellX (0.4), cellY (0.5));
    EXPECT_FALSE (sendKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor->isMenuOpen());
    pointer.release();
    EXPECT_TRUE (sendKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (editor->isMenuOpen());
    EXPECT_EQ (scene().menuEcho, 2);
    EXPECT_FALSE (scene().menuAnchored);
}

TEST_F (EchoGestureTest, TheStatusLineShowsTheHeldOrHoveredEchosTimeAndFeedback)
{
    // 120 BPM (no host position), clock 1X unless a case says otherwise.
    onlyEchoes ({});
    step (1.0);
    quiet();
    const double gx = cellX (5.0 / 14.0), gy = cellY (0.55);
    const struct
    {
        const char* what;
        double clock;
        double x, height; // the echo; height 0: the ghost
        const char* status;
    } cases[] = {
        { "the ghost at 1X", 0.0, 0.0, 0.0, "1/16  125MS  FB 55%" },
        { "the ghost at 2X", 1.0, 0.0, 0.0, "1/8  250MS  FB 55%" },
        { "one second", 0.0, positionForSeconds (1.0), 0.4, "1/2  1.00S  FB 40%" },
        { "999 ms", 0.0, positionForSeconds (0.999), 0.4, "1/2  999MS  FB 40%" },
        { "off the grid", 0.0, positionForSeconds (1.37), 0.62, "1.37S  FB 62%" },
        { "over five seconds at 2X", 1.0, 1.0, 1.0, "4 BARS  5.00S  FB 100%" },
    };
    for (const auto& c : cases)
    {
        setGlobal ("clockx", c.clock);
        processor.getMotion().pushMotionEvent (clearAllMotionEvent());
        if (c.height > 0.0)
            onlyEchoes ({ { 4, c.x, c.height } });
        else
            onlyEchoes ({});
        step();
        step();
        const double x = c.height > 0.0 ? cellX (scene().echoes[4].x) : gx;
        const double y = c.height > 0.0 ? cellY (scene().echoes[4].height) : gy;
        pointer.move (x + 3.0, y - 2.0);
        step();
        EXPECT_EQ (statusLine(), c.status) << c.what;
    }

    // While an echo is held the line follows the held echo, wherever the pointer is.
    setGlobal ("clockx", 0.0);
    onlyEchoes ({ { 4, positionForSeconds (1.0), 0.4 } });
    step();
    pointer.press (cellX (positionForSeconds (1.0)), cellY (0.4));
    pointer.drag (cellX (positionForSeconds (1.0)), cellY (0.5) + 0.01);
    step();
    EXPECT_EQ (statusLine(), "1/2  1.00S  FB 50%");
    pointer.release();

    // Nothing under the pointer: FROZEN while frozen, else nothing.
    pointer.move (200.0, 40.0);
    setGlobal ("freeze", 1.0);
    step();
    EXPECT_EQ (statusLine(), "FROZEN");
    setGlobal ("freeze", 0.0);
    step();
    EXPECT_EQ (statusLine(), "");

    // On PRINT the line says what a drag from it makes, as a hint.
    const auto print = barButtonCell (0);
    pointer.move (print.x, print.y);
    step();
    ScreenFrame f;
    editor->fillScreenFrame (f);
    EXPECT_EQ (f.statusText, "WAV");
    EXPECT_TRUE (f.statusIsHint);
    EXPECT_FALSE (f.showFieldHint);
}

TEST_F (EchoGestureTest, TheFeedbackButtonsStepTheHeightsOfTheSelectionOrOfEveryEcho)
{
    const struct
    {
        const char* what;
        int button;                              // 1 FB-, 2 FB+
        std::vector<std::array<double, 3>> echo; // index, x, height
        std::vector<int> selection;
        std::vector<double> heights; // after the press, in the order of `echo`
        const char* toast;
    } cases[] = {
        { "FB+ on every echo", 2, { { 0, 0.3, 0.5 }, { 5, 0.6, 0.95 } }, {}, { 0.6, 1.0 }, "FEEDBACK +10%" },
        { "FB+ at the top still says so", 2, { { 0, 0.3, 1.0 } }, {}, { 1.0 }, "FEEDBACK +10%" },
        { "FB- never below 0.02", 1, { { 0, 0.3, 0.05 }, { 5, 0.6, 0.5 } }, {}, { 0.02, 0.4 }, "FEEDBACK -10%" },
        { "FB- on the selection only", 1, { { 0, 0.3, 0.5 }, { 5, 0.6, 0.5 } }, { 5 }, { 0.5, 0.4 }, "FEEDBACK -10%" },
        { "no echo: nothing", 2, {}, {}, {}, "" },
    };
    for (const auto& c : cases)
    {
        processor.getMotion().pushMotionEvent (clearAllMotionEvent());
        onlyEchoes ({});
        for (const auto& e : c.echo)
        {
            setObject ((int) e[0], "focus", e[1]);
            setObject ((int) e[0], "db", e[2]);
        }
        step (1.0);
        scene().selected.fill (false);
        for (int i : c.selection)
            scene().setEchoSelected (i, true);
        quiet();
        HostView host (processor);
        const auto button = barButtonCell (c.button);
        pointer.click (button.x, button.y);
        EXPECT_EQ (toast(), c.toast) << c.what;
        for (size_t k = 0; k < c.echo.size(); ++k)
            EXPECT_NEAR (plain ((int) c.echo[k][0], "db"), c.heights[k], 1.0e-6) << c.what << " echo " << k;
        EXPECT_TRUE (host.outsideGestures.empty()) << c.what;
        EXPECT_EQ (host.openGestures(), 0) << c.what;
        if (c.echo.empty())
        {
            EXPECT_TRUE (host.changes.empty()) << c.what;
        }

        // The motion holds the echoes where they now are.
        step();
        for (size_t k = 0; k < c.echo.size(); ++k)
            EXPECT_NEAR (model ((int) c.echo[k][0]).level, c.heights[k], 1.0e-6) << c.what << " echo " << k;
    }
}

TEST_F (EchoGestureTest, AFeedbackButtonPressIsOneGesturePerParameterEvenOnAnEchoTheMotionCarries)
{
    // The first press hands the echo back to the motion; the second then finds it carried by the
    // motion and writes its pose twice (before and after the step): still one gesture each.
    onlyEchoes ({});
    setObject (2, "focus", 0.4);
    setObject (2, "db", 0.5);
    step (1.0);
    quiet();
    const auto button = barButtonCell (2);
    for (int press = 1; press <= 2; ++press)
    {
        HostView host (processor);
        pointer.click (button.x, button.y);
        step();
        for (const char* name : { "focus", "db" })
        {
            const auto id = objectParameter (2, name).paramID;
            EXPECT_EQ (host.beginsOf (id), 1) << "press " << press << " " << name;
            EXPECT_EQ (host.endsOf (id), 1) << "press " << press << " " << name;
        }
        EXPECT_TRUE (host.outsideGestures.empty()) << "press " << press;
        EXPECT_EQ (host.openGestures(), 0) << "press " << press;
    }
    EXPECT_NEAR (plain (2, "db"), 0.7, 1.0e-6);
}

TEST_F (EchoGestureTest, DuckTogglesAndLightsItsButtonAndAClickOnPrintOnlySaysWav)
{
    step (1.0);
    HostView host (processor);
    const auto duck = barButtonCell (3);
    ASSERT_FALSE (scene().getSceneButtons()[3].lit);
    pointer.click (duck.x, duck.y);
    EXPECT_NEAR (global ("duck"), 0.6, 1.0e-6);
    EXPECT_EQ (toast(), "DUCK ON: ECHOES DIP");
    EXPECT_TRUE (scene().getSceneButtons()[3].lit);
    pointer.click (duck.x, duck.y);
    EXPECT_EQ (global ("duck"), 0.0);
    EXPECT_EQ (toast(), "DUCK OFF");
    EXPECT_FALSE (scene().getSceneButtons()[3].lit);
    setGlobal ("duck", 0.005); // at most 0.01 counts as off
    pointer.click (duck.x, duck.y);
    EXPECT_NEAR (global ("duck"), 0.6, 1.0e-6);
    EXPECT_EQ (host.beginsOf ("duck"), 3);
    EXPECT_EQ (host.endsOf ("duck"), 3);

    // PRINT: a press does nothing by itself; let go without a drag, it names what a drag makes.
    quiet();
    HostView quietHost (processor);
    const auto print = barButtonCell (0);
    pointer.press (print.x, print.y);
    EXPECT_EQ (toast(), "");
    pointer.release();
    EXPECT_EQ (toast(), "WAV");
    EXPECT_TRUE (quietHost.changes.empty());
    EXPECT_EQ (scene().dragMode, 0);
}
