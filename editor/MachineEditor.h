#pragma once

#include "editor/EditorSettings.h"
#include "editor/HitTargetHistory.h"
#include "editor/MachineScreen.h"
#include "editor/PanelImages.h"
#include "editor/SpectrumAnalyser.h"
#include "machine/MachineHost.h"
#include "scenes/MachineScene.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenPage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kesh
{
class MachineMenu;
class PhosphorLnf;

/**
    The plug-in window: a drawn hardware panel around the phosphor screen on which the machine's
    scene draws its field. It reaches the machine only through its MachineHost.

    One timer drives everything that moves (the frame loop): each tick gathers what the machine
    and the user did, lets the scene advance, fills the frame record, renders the screen and
    repaints what changed, and picks its own rate (33 ms, 16 ms while something moves fast enough,
    200 ms when nothing changed for a while).

    The member functions live in several files, one per concern: MachineEditor.cpp (construction,
    layout, parameters), EditorFrameLoop.cpp, EditorFrameState.cpp, EditorScreenBar.cpp,
    EditorAnalyser.cpp, EditorSettings.cpp and EditorMenus.cpp.
*/
class MachineEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit MachineEditor (MachineHost& host);
    ~MachineEditor() override;

    //==========================================================================
    // Window: layout and paint (MachineEditor.cpp)
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The window's first width: the stored width when there is one, else 1.5 x 0.7 x the height
        of the primary display's user area (720..1350; 900 without a display); then 600..2400. */
    static int initialWidth (int storedWidth, const juce::Rectangle<int>* primaryUserArea);

    /** The user area of the primary display, through a seam that tests replace. */
    using DisplayQuery = std::function<bool (juce::Rectangle<int>& userArea)>;
    static bool primaryDisplayUserArea (juce::Rectangle<int>& userArea);
    static void setDisplayQueryForTests (DisplayQuery query);

    /** The case, glass and mask pictures under the screen at width x height pixels, for the
        screen's composer: the screen opening of the powered-on case picture, the glass and the
        mask. False when a picture is missing (the composer then draws its plain backdrop). */
    bool getScreenPictures (int width, int height, ScreenPictures& out);

    /** The window's background for a power state at a pixel density: the part of the case picture
        the window shows (panel x 15..885, y 10..590), brought to the window's size times the
        density. Kept until the width or the power state changes or the window is laid out again;
        null without a case picture. */
    juce::Image getBackgroundImage (bool on, float density);

    /** The decoded picture of a compiled-in resource (decoded once, failures remembered too);
        null when the name yields no picture. */
    const juce::Image* getNamedImage (const char* name);
    const PanelPictures& getPanelPictures() const noexcept { return pictures; }

    //==========================================================================
    // Parameters (MachineEditor.cpp)
    juce::RangedAudioParameter* getParameter (const std::string& id) const;
    /** The plain value: normalised value clamped to 0..1, converted and snapped; 0 when absent. */
    float getParameterValue (const std::string& id) const;
    /** One complete change gesture setting the plain value; nothing when the parameter is absent. */
    void setParameterValue (const char* id, float plainValue);
    bool isEqOn() const;
    bool usesDefaultDriveParam() const { return driveParamId == "drive"; }
    /** The drive knob: plain value for the id "drive", else the normalised value; 0 when absent. */
    float getDriveValue() const;
    juce::String driveValueText (float value) const;
    bool isFollowOn() const;

    //==========================================================================
    // Frame loop (EditorFrameLoop.cpp)
    void timerCallback() override;
    /** Leaves the 200 ms idle rate at once; every input handler calls it. */
    void wake();
    /** Interface clock in seconds since the window opened: the clock of every animation. */
    double nowSeconds() const;
    /** Interface clock in seconds, not offset: status-message expiries and the drive readout. */
    double hiResSeconds() const;
    /** nowSeconds() minus the event's age (clamped to 0..0.25 s). */
    double eventTimeSeconds (const juce::MouseEvent& e) const;

    const HitTargetHistory& getHitTargetHistory() const noexcept { return hitTargetHistory; }
    int getFrameCounter() const noexcept { return frameCounter; }
    bool isIdle() const noexcept { return idle; }
    bool isFastFrames() const noexcept { return fastFrames; }
    bool isRenderFast() const noexcept { return renderFast; }
    double getSmoothedFrameMs() const noexcept { return smoothedFrameMs; }

    /** Where the one-time update notice comes from: a short text such as "1.2.0 is out", or an
        empty text. None is installed: the window then never shows a notice. */
    std::function<juce::String()> updateNoticeSource;

    /** How long the screen component's last paint took, in ms; the screen writes it. */
    double lastScreenPaintMs = 0.0;

    //==========================================================================
    // Frame state (EditorFrameState.cpp)
    void fillScreenFrame (ScreenFrame& frame);
    bool getUndoRedoState (bool& canUndo, bool& canRedo, std::string& undoName, std::string& redoName) const;
    void updateUndoStatus (ScreenFrame& frame);
    /** The header's mission text: "NEW", or the short name with "*" when modified. */
    std::string missionLabel() const;

    /** Undo (3) or redo (4) arrow just clicked, and the interface-clock ms its flash ends. */
    int pressedIcon = 0;
    double pressedIconUntil = 0.0;

    //==========================================================================
    // Screen bar and icons (EditorScreenBar.cpp)
    /** What lies under a screen cell on the header or the bottom bar: 0 nothing, 1 previous
        mission, 2 mission name, 3 next mission, 5 type name, 8 previous type, 9 next type,
        16 + i scene button i. */
    int hitTestScreenBar (double x, double y) const;
    /** 1 settings icon, 2 pause button, 3 undo arrow, 4 redo arrow, 0 none. */
    int hitTestScreenIcons (double x, double y) const;
    int sceneButtonsRight() const;
    int sceneButtonsWidth() const;
    std::vector<SceneButton> getSceneButtons() const;
    /** The current type's name, centred among the type names with display option 2. */
    std::string typeLabel() const;

    //==========================================================================
    // Spectrum analyser and sound level (EditorAnalyser.cpp)
    void updateSoundLevel();
    void updateAnalyser (ScreenFrame& frame);
    /** Held level of the sound the machine handles (0 after 0.25 s without any). */
    float getSoundLevel() const noexcept { return soundLevel; }
    const SpectrumAnalyser& getAnalyser() const noexcept { return analyser; }

    //==========================================================================
    // Colour schemes, zoom and settings (EditorSettings.cpp)
    void setScreenScheme (int index);
    void applySchemeToMenus();
    void setZoom (bool on);
    int getSchemeIndex() const noexcept { return schemeIndex; }
    bool isZoomed() const noexcept { return zoomed; }
    EditorSettings& getSettings() noexcept { return *settings; }

    //==========================================================================
    // Pop-up menus (EditorMenus.cpp)
    /** Opens the phosphor menu on the screen at the options' target area (the mouse when the area
        is all zeros), cancelling an open one first; `onResult` gets the picked id, or 0. */
    void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> onResult);
    void showMenuAtMouse (const juce::PopupMenu& menu, std::function<void (int)> onResult);
    /** A menu is open and not on its way out. */
    bool isMenuOpen() const;
    /** The menu behind a safe pointer (the window's: getOpenMenu()), or null. */
    static MachineMenu* findOpenMenu (const juce::Component::SafePointer<MachineMenu>& menu);
    const juce::Component::SafePointer<MachineMenu>& getOpenMenu() const noexcept { return openMenu; }

    //==========================================================================
    // Screen pages (EditorPages.cpp): the keyboard pages on the screen. Page numbers: 0 none,
    // 1 TYPE SELECT, 2 MISSION SELECT, 3 SETUP, 4 name entry, 5 REPLACE. Positions are screen cells.
    bool isScreenPageOpen() const noexcept { return screenPageNumber != 0; }
    int getScreenPageNumber() const noexcept { return screenPageNumber; }
    const ScreenPage& getScreenPage() const noexcept { return screenPage; }
    /** One code per row: what Enter on the row does (the page's own numbering). */
    const std::vector<int>& getPageRowCodes() const noexcept { return pageRowCodes; }
    /** 0 idle, 1 a row is pressed, 2 the list is dragged, 3 the scroll thumb is dragged. */
    int getListDragState() const noexcept { return listDragState; }
    double getListWheelRemainder() const noexcept { return listWheelRemainder; }

    /** Shows a page from a fresh record, the current row selected and scrolled to the middle. */
    void openScreenPage (int page);
    void closeScreenPage();
    /** Refills the rows of the open page from the machine's present state. */
    void rebuildScreenPage();
    /** The next selectable row up (-1) or down (+1), wrapping; scrolls just enough to show it. */
    void moveScreenSelection (int direction);
    void scrollScreenPage (int rows);
    /** Hover: selects the selectable row under a screen y. */
    void selectScreenRowAt (double y);
    /** Enter on a row. */
    void activateScreenRow (int row);
    void pressScreenList (double x, double y, const juce::MouseEvent& e);
    void dragScreenList (double y);
    void releaseScreenList();
    /** The wheel on the page: one row per 0.1, wheel up scrolls up; deltaY already un-reversed. */
    void wheelScreenList (double deltaY, double y);

    // SETUP and TYPE SELECT (SetupPages.cpp)
    void fillSetupPage();
    void fillTypeSelectPage();
    std::string setupRowText (int code) const;
    /** Enter on a SETUP row, then a rebuild that keeps the selected index. */
    void runSetupAction (int code);
    /** CAB: automatic, 75, 50, 25, off, 100, 75, ... */
    void stepCab();
    /** The scheme SETUP's SCREEN row goes to from the current one. */
    int nextScreenScheme() const;

    // MISSION SELECT, the name entry and REPLACE (MissionPages.cpp)
    void fillMissionSelectPage();
    void fillNameEntryPage();
    void fillReplacePage();
    void runMissionRow (int code);
    void confirmNameEntry();
    void savePendingMission();
    void declineReplace();
    bool deleteMissionAtRow (int row);
    juce::PopupMenu buildMissionMenu (int row);
    void runMissionMenuResult (int result, int row);
    /** Loads mission `index` of the host's list and resynchronises the scene. */
    void loadMissionAt (int index);
    /** The previous (-1) or next (+1) mission, wrapping. */
    void stepMission (int direction);
    /** MISSION SELECT: the mission each row shows (an empty entry for the other rows). */
    const std::vector<MissionEntry>& getPageRowMissions() const noexcept { return pageRowMissions; }
    /** SHOW IN FOLDER: opens the folder of a mission file in the desktop's file manager
        (juce::File::revealToUser); tests put a recorder here. */
    std::function<void (const juce::File&)> revealInFileManager = [] (const juce::File& file) { file.revealToUser(); };

    //==========================================================================
    // Keys, the screen bar's actions and undo (EditorKeys.cpp)
    bool keyPressed (const juce::KeyPress& key) override;
    void undo();
    void redo();
    /** The previous (-1) or next (+1) type, wrapping. */
    void stepType (int direction);
    /** The wheel over the type name or its arrows. */
    void wheelType (double deltaY);
    /** A press on a header control by its bar id. */
    void pressScreenBar (int id);

    //==========================================================================
    // Panel controls: the state the frame reads. The panel's handlers arrive with their own files.
    /** What the current press on the panel does: 0 none, 1 drive drag, 2 character switch,
        3 power held, 4 output drag, 5 mix drag, 6 eq button held, 7 eq hold. */
    int panelDragMode = 0;
    /** Shown on the status line while a thumbwheel is dragged; empty otherwise. */
    juce::String panelHintText;

    /** The eq hold (a right-button press on the eq button while the eq is on): the machine's hold
        parameter goes to 1 inside a change gesture that stays open until the hold ends, and
        `panelDragMode` becomes 7. False, writing nothing, when the machine names no hold
        parameter, the eq is off or a hold is already on. */
    bool beginEqHold();
    /** Ends the hold this window began: the hold parameter goes to 0 inside the same gesture,
        which then closes. Nothing when this window holds nothing: the window never writes the
        hold parameter otherwise (the host may automate it). */
    void endEqHold();
    bool isEqHoldOn() const noexcept { return eqHoldParameter != nullptr; }
    /** hiResSeconds when the current eq hold began. */
    double getEqHoldStart() const noexcept { return eqHoldStart; }

    //==========================================================================
    // Guide hooks. The tutorial and the demonstration layers are not part of the window yet:
    // until they are, neither is ever active and their per-frame calls do nothing.
    bool isTutorialActive() const noexcept { return false; }
    bool isDemoActive() const noexcept { return false; }
    bool isDemoCaptionless() const noexcept { return false; }

    //==========================================================================
    // Accessors
    MachineHost& getHost() noexcept { return *host; }
    MachineScreen& getScreen() noexcept { return screen; }
    MachineScene* getScene() noexcept { return scene.get(); }
    juce::LookAndFeel_V4& getMenuLook() noexcept;
    const std::string& getCharacterParamId() const noexcept { return characterParamId; }
    const std::string& getEqParamId() const noexcept { return eqParamId; }
    const std::string& getOutputParamId() const noexcept { return outputParamId; }
    const std::string& getDriveParamId() const noexcept { return driveParamId; }
    int getNumCharacters() const noexcept { return numCharacters; }
    bool hasCharacterParameter() const noexcept { return hasCharacterParam; }
    bool hasEqParameter() const noexcept { return hasEqParam; }
    const std::array<bool, 6>& getDisplayOptions() const noexcept { return displayOptions; }
    const PanelSkin* getPanelSkin() const noexcept { return panelSkin; }

private:
    /** Wakes the frame loop on any mouse activity over the window or its children. */
    struct Waker : public juce::MouseListener
    {
        std::function<void()> onActivity;
        void mouseMove (const juce::MouseEvent&) override { notify(); }
        void mouseEnter (const juce::MouseEvent&) override { notify(); }
        void mouseExit (const juce::MouseEvent&) override { notify(); }
        void mouseDown (const juce::MouseEvent&) override { notify(); }
        void mouseDrag (const juce::MouseEvent&) override { notify(); }
        void mouseUp (const juce::MouseEvent&) override { notify(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { notify(); }
        void notify()
        {
            if (onActivity)
                onActivity();
        }
    };

    /** The resize corner works but draws nothing. */
    struct CornerLook : public juce::LookAndFeel_V4
    {
        void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}
    };

    /** Animates the lamp presses of the panel. */
    struct AnimTimer : public juce::Timer
    {
        explicit AnimTimer (MachineEditor& e) : owner (e) {}
        void timerCallback() override { owner.animateLampPresses(); }
        MachineEditor& owner;
    };

    // Frame loop steps (EditorFrameLoop.cpp)
    /** Repaints the eq button while this window's hold goes on; ends the hold once the press
        that began it is over. */
    void releaseEqHold();
    /** Writes 0 to the held parameter and closes its gesture; false when nothing was held. */
    bool finishEqHoldGesture();
    void showUpdateNotice();
    void checkPanelChanges();
    /** The window rectangle that contains a rectangle of the 870-unit panel layout. */
    juce::Rectangle<int> panelArea (double x, double y, double w, double h) const;

    // Lamp-press animation of the panel; the lamps arrive with the panel controls, so nothing
    // animates yet and the timer is never started.
    void animateLampPresses() { animTimer.stopTimer(); }

    /** The plain value of "source" taken to the nearest integer (0 without the parameter). */
    int currentTypeValue() const;

    //==========================================================================
    // Panel ids and options, taken from the host at construction
    std::string characterParamId = "character";
    std::string eqParamId = "eq";
    std::string outputParamId = "output";
    std::string driveParamId = "drive";
    int numCharacters = 3;
    bool hasCharacterParam = true;
    bool hasEqParam = true;
    std::array<bool, 6> displayOptions { { false, false, false, false, false, false } };
    const PanelSkin* panelSkin = nullptr;

    double typeChangedAt = -1.0e9;
    int lastTypeValue = -1;

    MachineHost* host;

    // Destroyed in reverse order: the scene before the screen it draws on.
    MachineScreen screen;
    std::unique_ptr<MachineScene> scene;
    std::unique_ptr<PhosphorLnf> menuLook;

    // The open phosphor menu (it deletes itself once closed; the window deletes an open one)
    juce::Component::SafePointer<MachineMenu> openMenu;
    /** Cancels an open menu: its callback gets 0 (EditorMenus.cpp). */
    void cancelOpenMenu();
    /** Deletes an open menu without calling back, ending its value gesture (EditorMenus.cpp). */
    void deleteOpenMenu();

    // Frame loop state
    bool fastFrames = false;
    bool renderFast = true;
    double smoothedFrameMs = 0.0;
    int idleFrames = 0;
    bool idle = false;
    int frameCounter = 0;
    double startTime = 0.0;
    double lastFrameTime = 0.0;
    bool updateNoticeShown = false;
    HitTargetHistory hitTargetHistory;
    float lastDriveValue = -10000.0f;
    float lastCharacterValue = -1.0f;
    float lastLampValue = -1.0f;
    bool lastBypassed = false;
    float lastOutputValue = -10000.0f;
    float lastMixValue = -10000.0f;
    double driveChangeTime = -1.0e9;
    juce::RangedAudioParameter* eqHoldParameter = nullptr; // held, its gesture open
    double eqHoldStart = 0.0;

    AnimTimer animTimer { *this };
    juce::ComponentBoundsConstrainer constrainer;
    CornerLook cornerLook;
    std::unique_ptr<EditorSettings> settings;

    // Panel pictures and the background made from them
    NamedImageCache namedImages;
    PanelPictures pictures;
    juce::Image backgroundCache;
    bool backgroundOn = true;

    // Colour scheme and zoom
    int schemeIndex = 0;
    bool zoomed = false;
    bool rebuildPending = false;
    double rebuildRequestedAt = 0.0;
    float rebuildScale = 1.0f;

    // Analyser and sound level
    SpectrumAnalyser analyser;
    float soundLevel = 0.0f;
    double soundAt = -1.0;

    // Screen pages
    int screenPageNumber = 0;
    ScreenPage screenPage;
    std::vector<int> pageRowCodes;
    int listDragState = 0;
    double listPressY = 0.0;
    int listPressScroll = 0;
    int listPressedRow = -1;
    double listWheelRemainder = 0.0;
    int typeListLayout = 2;
    /** The page keys: true when the open page takes the key. */
    bool pageKeyPressed (const juce::KeyPress& key);
    bool listKeyPressed (const juce::KeyPress& key);
    /** SETUP's TUTORIAL row: the guided start (tutorial, or the demonstration when the machine
        has a script). */
    void requestGuidedStart();

    // Missions (used by the name entry and REPLACE)
    int nameEntryPurpose = 0;  // 0 saves, 1 renames
    MissionEntry renameSource; // the mission being renamed, as its row showed it (its own file)
    std::string pendingMissionName;
    std::string typedMissionName; // the name entry's text while REPLACE asks
    // An action acts on the mission its row showed: each MISSION SELECT row keeps its entry, and
    // the context menu keeps the mission of the row it was built for, since opening it closes the
    // page and the page it reopens may list other rows.
    std::vector<MissionEntry> pageRowMissions;
    int menuRow = -1;
    int menuRowCode = 0;
    MissionEntry menuRowMission;
    bool isMissionRow (int row) const;
    /** Where a mission a row showed stands in the host's list now; -1 when it is gone. */
    int missionListIndexOf (const MissionEntry& shown) const;
    bool deleteShownMission (const MissionEntry& shown, int row);
    void setDefaultMission (int code, const MissionEntry& shown);

    // The type wheel over the header's type controls (counter seconds)
    double typeWheelRemainder = 0.0;
    double typeWheelTime = 0.0;
    double typeStepTime = 0.0;

    Waker waker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MachineEditor)
};
} // namespace kesh
