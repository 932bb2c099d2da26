// The window's size rules, layout, settings and closing.

#include "EditorFixture.h"

#include "editor/EditorSettings.h"
#include "editor/PhosphorLnf.h"
#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"
#include "scenes/EchoScene.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
using WindowTest = EditorTest;

// Opens the settings by the same application name the editor uses, writes one key and saves it at
// once. Because it is a helper, a failed ASSERT returns only from this function and the calling
// test carries on.
void storeSetting (const juce::File& file, const juce::String& key, const juce::var& value)
{
    auto settings = openEditorSettings ("Hallwick");
    // If the fixture's file and the file opened by name differed, the stored value would never
    // reach the editor under test.
    ASSERT_EQ (settings->getFile(), file);
    settings->setValue (key, value);
    ASSERT_TRUE (settings->saveIfNeeded());
}
} // namespace

// With nothing stored, the expected widths are 0.7 of the display height times 1.5, clamped into
// 720..1350. For example 1080 gives 756 x 1.5 = 1134. A stored width is only clamped into
// 600..2400 and ignores the display.
TEST (WindowSize, FirstWidthFromTheDisplayOrTheStoredWidth)
{
    const struct
    {
        int stored;
        int displayHeight; // 0: no primary display
        int width;
    } cases[] = {
        { 0, 1000, 1050 },                          // int (1.5 x 700)
        { 0, 600, 720 },                            // 630 raised to 720
        { 0, 1400, 1350 },                          // 1470 lowered to 1350
        { 0, 1080, 1134 },                          // the harness's Xvfb screen
        { 0, 0, 900 },                              // no primary display
        { 500, 1000, 600 },                         // a stored width outside 600..2400 is clamped
        { 3000, 1000, 2400 }, { 1000, 1400, 1000 }, // a stored width wins over the display
    };
    for (const auto& c : cases)
    {
        // Only the height varies across cases; the width stays at 1900 in every case.
        const juce::Rectangle<int> area (0, 0, 1900, c.displayHeight);
        // A display height of 0 passes nullptr, so the no-display fallback of 900 is exercised
        // through the same call.
        EXPECT_EQ (MachineEditor::initialWidth (c.stored, c.displayHeight > 0 ? &area : nullptr), c.width)
            << "stored " << c.stored << ", display height " << c.displayHeight;
    }
}

// Each case builds a fresh editor under a stubbed display, so the constructor's own choice of size
// is what gets checked. Every expected height is the width over 1.5, for example 2400 / 1.5 =
// 1600.
TEST_F (WindowTest, OpensAtTheDisplayRuleOrTheStoredWidthWithAspectOneAndAHalf)
{
    const struct
    {
        int displayHeight;
        int storedWidth; // 0: none stored
        int width, height;
    } cases[] = {
        { 1000, 0, 1050, 700 },
        { 1080, 0, 1134, 756 },
        { 1000, 500, 600, 400 },
        { 1000, 3000, 2400, 1600 },
    };
    for (const auto& c : cases)
    {
        // Without this, a width stored by an earlier case would leak into the next case and win
        // over the display rule.
        settingsFile().deleteFile();
        if (c.storedWidth > 0)
            storeSetting (settingsFile(), "uiW", c.storedWidth);
        // The stub must be installed before the editor is built, since the constructor reads the
        // display. It reports a 1920-wide display of the case's height.
        MachineEditor::setDisplayQueryForTests ([&c] (juce::Rectangle<int>& area) {
            area = { 0, 0, 1920, c.displayHeight };
            return true;
        });
        FakeMachineHost host;
        MachineEditor editor (host);
        EXPECT_EQ (editor.getWidth(), c.width) << c.displayHeight << " / " << c.storedWidth;
        EXPECT_EQ (editor.getHeight(), c.height) << c.displayHeight << " / " << c.storedWidth;
        ASSERT_NE (editor.getConstrainer(), nullptr);
        EXPECT_DOUBLE_EQ (editor.getConstrainer()->getFixedAspectRatio(), 1.5);
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 600);
        // 1600 is the 2400 maximum width over the 1.5 aspect, so the constrainer keeps the same
        // range as the stored-width clamp.
        EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 1600);
        EXPECT_NE (editor.resizableCorner, nullptr);
    }
}

// At 870 x 580 the screen sits inside the panel with curvature. Zoom makes it fill the window with
// no curvature. Leaving zoom puts it back on the panel scaled to the current window size.
TEST_F (WindowTest, ScreenSitsOnThePanelOrFillsTheWindowWhenZoomed)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    const auto& composer = screen.getComposer();

    editor.setSize (870, 580);
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (37, 42, 646, 496));
    EXPECT_EQ (composer.width, 646);
    EXPECT_EQ (composer.height, 496);
    EXPECT_NEAR (composer.cellSize, 2.4037, 1.0e-4);
    // A 646-pixel-wide screen is wide enough for curvature; compare the 446-pixel case below.
    EXPECT_DOUBLE_EQ (composer.curvature, 0.06);
    // Cells below 2.5 pixels get a flat beam profile.
    EXPECT_FALSE (composer.bigCells);
    for (const auto& row : composer.beamProfile)
        for (float v : row)
            ASSERT_FLOAT_EQ (v, 0.93f);

    editor.setSize (600, 400); // the screen is narrower than 450 pixels: no curvature
    // 446 is below the 450 threshold, so the next expectation is zero curvature.
    EXPECT_EQ (screen.getWidth(), 446);
    EXPECT_DOUBLE_EQ (composer.curvature, 0.0);

    // The curvature is restored to 0.06 before zooming, so the zero that follows is caused by zoom
    // alone.
    editor.setSize (1134, 756);
    EXPECT_DOUBLE_EQ (composer.curvature, 0.06);
    editor.setZoom (true);
    EXPECT_EQ (screen.getBounds(), editor.getLocalBounds());
    EXPECT_TRUE (screen.wereImagesZoomed());
    EXPECT_DOUBLE_EQ (composer.curvature, 0.0);
    // The expected cell size is the smaller fit of the two axes: 756/190 ≈ 3.979 against 1134/264
    // ≈ 4.295, giving about 3.979.
    EXPECT_NEAR (composer.cellSize, std::min (756.0 / 190.0, 1134.0 / 264.0), 1.0e-9);
    editor.setZoom (false);
    // The panel rectangle at the 870-wide layout is scaled by 1134/870 ≈ 1.3034 and rounded
    // outward: x 37.5 → 48, y 42.5 → 55, right 682.5 → 890, bottom 537.5 → 701. That gives (48,
    // 55, 842, 646). At scale 1 the same rounding gives the (37, 42, 646, 496) checked above.
    EXPECT_EQ (screen.getBounds(),
               juce::Rectangle<double> (37.5, 42.5, 645.0, 495.0)
                   .transformedBy (juce::AffineTransform::scale (1134.0f / 870.0f))
                   .getSmallestIntegerContainer());
    EXPECT_FALSE (screen.wereImagesZoomed());
}

// The first window stores its final width on closing, and the second window opens with it. A
// window closed while zoomed leaves the earlier width stored.
TEST_F (WindowTest, ClosingStoresTheWidthUnlessZoomed)
{
    storeSetting (settingsFile(), "uiW", 900);
    {
        FakeMachineHost host;
        MachineEditor editor (host);
        EXPECT_EQ (editor.getWidth(), 900);
        // This width is expected to reach the file only through the editor's destruction at the
        // end of the block.
        editor.setSize (1200, 800);
    }
    // Written at once on closing, not 500 ms later.
    EXPECT_EQ (openEditorSettings ("Hallwick")->getIntValue ("uiW"), 1200);
    {
        FakeMachineHost host;
        MachineEditor editor (host);
        EXPECT_EQ (editor.getWidth(), 1200);
        editor.setSize (720, 480);
        // The resize to 720 happens before zoom, yet the stored value must stay 1200 because the
        // window closes zoomed.
        editor.setZoom (true);
    }
    EXPECT_EQ (openEditorSettings ("Hallwick")->getIntValue ("uiW"), 1200);
}

// Expected results: nothing stored gives the machine's default of 11, -3 is raised to 0, 40 is
// lowered to 11, and 2 is kept. So a stored scheme is clamped into 0..11.
TEST_F (WindowTest, StoredSchemeIsClampedAndTheDefaultComesFromTheMachine)
{
    const struct
    {
        juce::var stored; // void: nothing stored
        int scheme;
    } cases[] = { { {}, 11 }, { -3, 0 }, { 40, 11 }, { 2, 2 } };
    for (const auto& c : cases)
    {
        // Each case starts from no file, so only this case's stored value decides the scheme.
        settingsFile().deleteFile();
        if (! c.stored.isVoid())
            storeSetting (settingsFile(), "screenScheme", c.stored);
        FakeMachineHost host;
        MachineEditor editor (host);
        EXPECT_EQ (editor.getSchemeIndex(), c.scheme) << c.stored.toString();
    }
}

TEST_F (WindowTest, SchemeColoursTheMenusAndIsStoredClamped)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& look = editor.getMenuLook();
    // The current scheme (11) replaces the look's own colours at once.
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId),
               juce::Colour::fromFloatRGBA (0.353f, 0.659f, 1.0f, 1.0f));

    // Expected menu colours for scheme 2: the background is the scheme's dark colour, and
    // highlighted text reuses that dark colour. The highlight background is the bright colour
    // scaled by 0.92, and header text is the bright colour scaled by 0.6.
    editor.setScreenScheme (2);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId),
               juce::Colour::fromFloatRGBA (0.043f, 0.082f, 0.071f, 1.0f));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId),
               juce::Colour::fromFloatRGBA (0.373f * 0.92f, 0.949f * 0.92f, 0.816f * 0.92f, 1.0f));
    EXPECT_EQ (look.findColour (juce::PopupMenu::headerTextColourId),
               juce::Colour::fromFloatRGBA (0.373f * 0.6f, 0.949f * 0.6f, 0.816f * 0.6f, 1.0f));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId),
               juce::Colour::fromFloatRGBA (0.043f, 0.082f, 0.071f, 1.0f));

    // An index beyond the last scheme is clamped both in the window and in the settings it writes.
    editor.setScreenScheme (12);
    EXPECT_EQ (editor.getSchemeIndex(), 11);
    EXPECT_EQ (editor.getSettings().getIntValue ("screenScheme"), 11);

    // The next frame carries the scheme.
    giveHostAScene (host);
    // A second editor is built after the host gets a scene, so the fixture's scene records the
    // frames of this window.
    MachineEditor withScene (host);
    withScene.setScreenScheme (5);
    runFrame (withScene, clock);
    // The scheme reaches the scene through the frame record, not through a separate call.
    EXPECT_EQ (scene->lastFrame.schemeIndex, 5);
}

// Settings are saved on the interface clock, 500 ms after the latest change, never on wall-clock
// time.
TEST_F (WindowTest, SettingsFileIsWrittenHalfASecondAfterAChange)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    EXPECT_EQ (editor.getSettings().getFile(), settingsFile());
    editor.setScreenScheme (3);
    EXPECT_EQ (editor.getSettings().getIntValue ("screenScheme"), 3); // the window sees it at once

    // The delay runs on the interface clock: the wall clock alone writes nothing.
    pumpMessages (600);
    // 600 ms of real message pumping passed without frames, and the file must still be absent.
    EXPECT_FALSE (settingsFile().existsAsFile());
    runFrame (editor, clock, 0.25);
    runFrame (editor, clock, 0.2);
    // Only 0.45 s of interface time has run since the change, short of 500 ms.
    EXPECT_FALSE (settingsFile().existsAsFile()) << "written before 500 ms";

    // A later change moves the write to 500 ms after it.
    editor.setScreenScheme (5);
    // The second change restarts the 500 ms delay, so the time counted from the first change no
    // longer counts.
    runFrame (editor, clock, 0.1);
    runFrame (editor, clock, 0.3);
    EXPECT_FALSE (settingsFile().existsAsFile()) << "written 400 ms after the last change";
    // 0.55 s after the last change, past 500 ms, so the write is due now.
    runFrame (editor, clock, 0.15);
    ASSERT_TRUE (settingsFile().existsAsFile());
    auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    EXPECT_EQ (openEditorSettings ("Hallwick")->getIntValue ("screenScheme"), 5);
    // After the write the in-memory settings are expected to be in step with the file.
    EXPECT_FALSE (editor.getSettings().hasUnsavedChanges());
}

// The two windows share one settings file. A scheme chosen in one window survives the other window
// closing with its stale value. The stored width comes from whichever window closes last.
TEST_F (WindowTest, TwoWindowsKeepTheSchemeChosenInEitherAndTheLastClosedDecidesTheWidth)
{
    const struct
    {
        const char* name;
        bool chooserClosesFirst;
        bool delayedSaveRan; // the choice was written 500 ms after it, before the windows closed
    } cases[] = {
        { "chooser closes first", true, false },
        { "chooser closes last", false, false },
        { "chooser closes first, choice already written", true, true },
        { "chooser closes last, choice already written", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();
        // Both windows start from scheme 4, so the window that did not choose holds a stale 4
        // until it closes.
        storeSetting (settingsFile(), "screenScheme", 4);

        // Two instances of the machine, each with its window.
        MachineProcessor firstMachine (buildMachineDefinition());
        MachineProcessor secondMachine (buildMachineDefinition());
        auto chooser = std::make_unique<MachineEditor> (firstMachine);
        auto other = std::make_unique<MachineEditor> (secondMachine);
        EXPECT_EQ (other->getSchemeIndex(), 4);
        chooser->setSize (900, 600);
        other->setSize (1200, 800);

        chooser->setScreenScheme (7);
        if (c.delayedSaveRan)
        {
            runFrames (*chooser, clock, 20);
            runFrames (*other, clock, 20);
            EXPECT_EQ (openEditorSettings ("Hallwick")->getIntValue ("screenScheme"), 7);
        }
        // The order of closing is the only difference between the case pairs. A second reset on an
        // emptied unique_ptr does nothing.
        if (c.chooserClosesFirst)
            chooser.reset();
        other.reset();
        chooser.reset();

        auto stored = openEditorSettings ("Hallwick");
        // The other window read 4 and never changed it, yet closing it, even last, must not
        // overwrite the 7.
        EXPECT_EQ (stored->getIntValue ("screenScheme"), 7);
        // If the chooser closes first, the other window (1200 wide) closes last and its width is
        // stored; otherwise the chooser's 900 is stored.
        EXPECT_EQ (stored->getIntValue ("uiW"), c.chooserClosesFirst ? 1200 : 900);
        FakeMachineHost host;
        MachineEditor next (host);
        EXPECT_EQ (next.getSchemeIndex(), 7) << "the next window opens with it";
    }
}

// A truncated file gives the defaults: 1134 from the harness's 1080-high display and scheme 11.
// Closing then replaces the file with a readable one.
TEST_F (WindowTest, UnreadableSettingsGiveTheDefaults)
{
    settingsFile().getParentDirectory().createDirectory();
    // The text stops inside an attribute value, so the XML cannot be parsed at all.
    settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"uiW\" val=\"12");
    {
        FakeMachineHost host;
        MachineEditor editor (host);
        EXPECT_EQ (editor.getWidth(), 1134);
        EXPECT_EQ (editor.getSchemeIndex(), 11);
    }
    // Closing writes a readable file in its place.
    auto stored = openEditorSettings ("Hallwick");
    EXPECT_TRUE (stored->isValidFile());
    EXPECT_EQ (stored->getIntValue ("uiW"), 1134);
}

// The file is changed or deleted behind the open window's back, then the window closes after a
// resize. What the window read and its new width must both survive.
TEST_F (WindowTest, AFileSpoiltOrRemovedWhileTheWindowIsOpenLosesNothingOnClosing)
{
    const struct
    {
        const char* name;
        const char* contents; // null: the file and its folder are removed
        bool keepsWhatTheWindowRead;
    } cases[] = {
        { "cut short", "<PROPERTIES><VALUE name=\"screenScheme\" val=\"2", true },
        { "empty", "", true },
        { "not a settings file", "screenScheme=2", true },
        { "removed with its folder", nullptr, false }, // nothing stored is a state of its own
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The whole folder is removed so no file from a previous case remains.
        settingsFile().getParentDirectory().deleteRecursively();
        storeSetting (settingsFile(), "screenScheme", 4);
        storeSetting (settingsFile(), "uiW", 900);
        {
            FakeMachineHost host;
            MachineEditor editor (host);
            EXPECT_EQ (editor.getSchemeIndex(), 4);
            if (c.contents != nullptr)
                ASSERT_TRUE (settingsFile().replaceWithText (c.contents));
            else
                ASSERT_TRUE (settingsFile().getParentDirectory().deleteRecursively());
            editor.setSize (1200, 800);
        }
        auto stored = openEditorSettings ("Hallwick");
        EXPECT_TRUE (stored->isValidFile());
        EXPECT_EQ (stored->getIntValue ("uiW"), 1200);
        // The -1 default shows whether the key exists. When the folder was removed the window had
        // nothing to keep, so the key is expected to be absent.
        EXPECT_EQ (stored->getIntValue ("screenScheme", -1), c.keepsWhatTheWindowRead ? 4 : -1);
    }
}

TEST_F (WindowTest, ParametersAreReadAsSnappedPlainValuesAndWrittenInOneGesture)
{
    FakeMachineHost host;
    // Undo must be enabled on the fake host, or host.undo would have nothing to check after the
    // write.
    host.enableUndo();
    MachineEditor editor (host);

    auto* drive = editor.getParameter ("drive");
    ASSERT_NE (drive, nullptr);
    // 9.04 dB is stored as a normalised value, and the read-back snaps it to the 0.1 dB step,
    // giving 9.0.
    drive->setValueNotifyingHost (drive->convertTo0to1 (9.04f));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("drive"), 9.0f); // snapped to 0.1 dB
    EXPECT_FLOAT_EQ (editor.getDriveValue(), 9.0f);
    EXPECT_EQ (editor.driveValueText (9.0f), "TIME +9.0DB");
    EXPECT_EQ (editor.driveValueText (-3.5f), "TIME -3.5DB");

    // An unknown id gives a null parameter and reads as 0. The write after it must return without
    // effect.
    EXPECT_EQ (editor.getParameter ("nothing"), nullptr);
    EXPECT_EQ (editor.getParameterValue ("nothing"), 0.0f);
    editor.setParameterValue ("nothing", 1.0f); // skipped

    // A write through the editor is expected to begin and end its own gesture, leaving an undo
    // step pending and no gesture open.
    editor.setParameterValue ("mix", 25.0f);
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 25.0f);
    // The write opened a step and closed its gesture.
    EXPECT_TRUE (host.undo->isStepPending());
    EXPECT_EQ (host.undo->getOpenGestures(), 0);

    EXPECT_FALSE (editor.isEqOn());
    editor.setParameterValue ("eq", 1.0f);
    EXPECT_TRUE (editor.isEqOn());
    // The fake host's machine has no follow parameter, so reading it gives false rather than
    // failing.
    EXPECT_FALSE (editor.isFollowOn()); // no follow parameter
}

TEST_F (WindowTest, EchoMachinePanelIdsAndDriveText)
{
    // The real echo machine definition maps the panel's roles onto its own parameter ids, checked
    // below.
    MachineProcessor processor (buildMachineDefinition());
    MachineEditor editor (processor);
    EXPECT_EQ (editor.getCharacterParamId(), "clockx");
    EXPECT_EQ (editor.getEqParamId(), "freeze");
    EXPECT_EQ (editor.getDriveParamId(), "wear");
    EXPECT_EQ (editor.getOutputParamId(), "echodrive");
    EXPECT_EQ (editor.getNumCharacters(), 4);
    EXPECT_TRUE (editor.hasCharacterParameter());
    EXPECT_TRUE (editor.hasEqParameter());
    EXPECT_FALSE (editor.usesDefaultDriveParam());
    // The wear knob reads its normalised value as a percentage.
    EXPECT_FLOAT_EQ (editor.getDriveValue(), 0.5f);
    // The wear knob shows its normalised value as a percentage: 0.5 gives 50%, and 0.125 gives
    // 12.5, rounded to 13.
    EXPECT_EQ (editor.driveValueText (editor.getDriveValue()), "WEAR 50%");
    EXPECT_EQ (editor.driveValueText (0.125f), "WEAR 13%");
    EXPECT_NE (dynamic_cast<EchoScene*> (editor.getScene()), nullptr) << "the echo machine's own scene";
}
