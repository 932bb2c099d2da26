#pragma once

#include "scenes/ChangeGestures.h"
#include "scenes/EchoDivisions.h"
#include "scenes/EchoFieldDrawing.h"
#include "scenes/EchoSceneRecords.h"
#include "scenes/ExternalFileDrag.h"
#include "scenes/MachineScene.h"
#include "scenes/ObjectLifeState.h"
#include "screen/FieldScene.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kesh
{
class MachineEditor;
class MachineMenu;
class MachineProcessor;
struct MenuValueItem;
class MotionEngine;

/**
    The echo machine's field: up to eight echoes shown as balls that the user drops, drags, throws,
    selects, bands and opens menus on. An echo's place on the field is its delay (x, short at the left)
    and how long it repeats (height); it stands at column 26 + 212 x, row 157 - 126 height.

    The scene holds the processor that made the window. What it reads of the running machine beyond the
    host's parameters (the motion state, the engine's voices, the tempo, the per-object values and the
    motion event ring) comes from the processor the user hears: the demonstration's sandbox while the
    demonstration runs, else the processor itself.

    The members are the scene's model, in one place, written by the parts that own them and read by
    the others. The member functions live in several files, one per concern:
    - EchoScene.cpp: construction, the scene factory, the random numbers, the small operations of the
      scene interface and the supporting operations the update uses;
    - EchoSceneSync.cpp: the per-frame update (syncFromHost);
    - EchoSceneEffects.cpp: the field's effects (sparks so far);
    - EchoSceneGestures.cpp: the pointer on the field (press, selection, band, drag, throw, drop,
      removal, wheel) and the operations that add, remove and hand echoes to the motion;
    - EchoSceneKeys.cpp: the scene's keys and its bar buttons;
    - EchoSceneStatus.cpp: what the scene puts into each frame and its status line;
    - EchoSceneMenu.cpp: the object menu of an echo or of the selection, and right-click picking;
    - EchoScenePrint.cpp: the drags and releases of presses on the bar buttons, that is the PRINT
      drag-out, which writes the last bars as a WAV file for the host;
    and the field drawing in the files named at its section below.
*/
class EchoScene : public MachineScene, public kivu::FieldScene
{
public:
    /** A motion event the scene posted for an echo: its number in the ring's push count (taken once the
        ring's consumer count reaches it; 0 when nothing waits) and the pose it carries. */
    struct PostedMotion
    {
        int64_t number = 0;
        double x = 0.0;
        double height = 0.0;
    };

    static constexpr int numEchoes = 8;
    static constexpr int ghostEcho = 8; // the stand-by ball of an empty field
    static constexpr int layerWidth = 256;
    static constexpr int layerHeight = 184;
    static constexpr int layerCells = layerWidth * layerHeight;
    static constexpr int inputRingSize = 1024;

    /** Builds the scene and runs its first update. */
    EchoScene (MachineEditor& editor, MachineProcessor& processor);
    ~EchoScene() override;

    EchoScene (const EchoScene&) = delete;
    EchoScene& operator= (const EchoScene&) = delete;

    //==========================================================================
    // The scene interface (EchoScene.cpp unless noted)
    bool isInField (double x, double y) const override;
    void setEventTime (double seconds) override;
    // The pointer on the field (EchoSceneGestures.cpp)
    void mouseDown (double x, double y, const juce::MouseEvent& e) override;
    void mouseDrag (double x, double y, const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    /** Over an echo: its band, and true; elsewhere false. */
    bool mouseWheelMove (double x, double y, double delta, bool fine) override;
    // The object menu and picking (EchoSceneMenu.cpp)
    /** The menu of the live echo under a cell point (not the ghost). */
    bool showMenuAt (double x, double y) override;
    /** The menu of the lowest-numbered selected live echo. */
    bool showSelectionMenu() override;
    /** One target per live echo, in index order, at its cell point with radius 11.5. */
    std::vector<HitTarget> getHitTargets() override;
    /** Opens the menu of live echo `index` (and of the other selected live echoes when it is one of
        several selected): at the mouse, or at the echo while `menuAnchored` is set. */
    bool showObjectMenu (int index) override;
    bool keyPressed (const juce::KeyPress& key) override; // EchoSceneKeys.cpp
    void syncFromHost() override;                         // EchoSceneSync.cpp
    /** The hovered echo from the frame's pointer (EchoSceneStatus.cpp). */
    void prepareFrame (ScreenFrame& frame) override;
    /** The held or hovered echo's time and feedback, else FROZEN or DUB THROW (EchoSceneStatus.cpp). */
    std::string getStatusText (const ScreenFrame& frame) override;
    /** Closes a menu that this scene opened, then updates (EchoSceneMenu.cpp). */
    void reloadFromHost() override;
    /** False while the motion is held; else some present, unexploded echo moves. */
    bool hasMovingObjects() override;
    /** PRINT, FB-, FB+ and DUCK (lit while the global "duck" is above 0.01). */
    std::vector<SceneButton> getSceneButtons() override;
    void pressSceneButton (int index) override; // EchoSceneKeys.cpp
    /** A drag of a press on PRINT is the print drag-out; the other buttons take no drags
        (EchoScenePrint.cpp). */
    void dragSceneButton (int index, const juce::MouseEvent& e) override;
    /** The release of a press on PRINT that made no print says "WAV" (EchoScenePrint.cpp). */
    void releaseSceneButton (int index, const juce::MouseEvent& e) override;
    /** Aborts what the pointer is doing: the dub levels and the field's dub throw go back to 0 (its
        change gesture ends), the press, drag and band go idle. The selection stays
        (EchoSceneGestures.cpp). */
    void cancelGestures() override;
    // What the tutorial and the demonstration ask of the scene arrives with their own file; until then
    // the defaults answer.

    //==========================================================================
    // The field drawing (its own section at the end of the class)
    void renderField (ScreenBuffers& raster, const ScreenFrame& frame, const ScreenScheme& scheme) override;

    //==========================================================================
    // Supporting operations
    /** The processor the user hears (the demonstration's sandbox while it runs). */
    MachineProcessor& heard() const;
    /** Echo i (0..7) is present (height above 0) and not exploded. */
    bool isEchoLive (int i) const;
    /** Echo i is held by the current drag (alone, or as a member of the dragged group). */
    bool isGrabbed (int i) const;
    /** Echo i (0..7) was removed by an EXPLODE collision. */
    bool isExploded (int i) const;
    /** The global "freeze" is on. */
    bool isFrozen() const;
    /** No echo slot is present, and no explosion has been latched by the heard echo engine. */
    bool isFieldEmpty() const;
    /** Hands echo i to the motion simulation at its pose with a velocity (field units per second): a
        throw event; with zero velocity it rests there. */
    void postThrow (int i, double vx, double vy);
    /** Writes the global "dubthrow" while the field's own dub throw runs: its first write begins one
        change gesture, which a write of exactly 0 ends. Otherwise it writes nothing, so that the host's
        value (its automation) stands. */
    void setDubThrow (double level, double rate);
    /** A burst of sparks at a cell point (EchoSceneEffects.cpp). */
    void addSparks (double x, double y, double strength);
    /** The mission's name, "|" and its display name now. */
    juce::String currentMissionKey() const;
    /** The next draw of the scene's generator, in [0, 1). */
    double nextRandom();

    //==========================================================================
    // Supporting operations of the gestures, keys and status line (EchoSceneGestures.cpp,
    // EchoSceneKeys.cpp, EchoSceneStatus.cpp)
    /** The nearest live echo within 11.5 cells of a cell point (ties keep the lower index); on an empty
        field the ghost (8) when the point is within 11.5 cells of it; else -1. */
    int echoAt (double x, double y) const;
    int countSelectedLive() const;
    /** Selects echo i when `on` and it is live, else deselects it; a new selection is dated. */
    void setEchoSelected (int i, bool on);
    /** Echo i runs a move in the motion: driven there without a throw velocity, with a move kind. */
    bool isOnMove (int i) const;
    void postThrowIfLive (int i, double vx, double vy);
    /** Takes echo i out of the motion simulation. */
    void postPlace (int i);
    /** Moves echo i, which runs a move, to a new place without giving it a velocity. */
    void postReposition (int i, double x, double height);
    /** Writes echo i's pose to its "focus", "width", "source" and "db", each inside its change gesture
        (see writeParameter). */
    void writeEchoParams (int i);
    /** Removes the live echoes of the list at once (one gesture per parameter around all of it). */
    void deleteEchoes (const std::vector<int>& indices);
    void deleteEcho (int i);
    /** Echo i's type parameter := type + 1 (0 would follow the global type), inside its gesture. */
    void setEchoType (int i, int type);
    /** The type echo i plays (0..3): the engine's type of its voice (the default type for the ghost,
        i = 8), else the global "source". */
    int echoType (int i) const;
    /** The echo time factor of the global "clockx": 0.5, 1, 2 or 4 for 1X to 8X. */
    double clockFactor() const;

    //==========================================================================
    // The object menu (EchoSceneMenu.cpp)
    /** The rows of the menu for its targets (the echo it was opened for first). */
    juce::PopupMenu buildObjectMenu (const std::vector<int>& targets);
    /** Carries out a pick (0: the menu closed without one) on the targets that are still live. */
    void handleMenuResult (int code, const std::vector<int>& targets);
    /** The part of a pick that acts on one echo: a type (20..23), FLIP (1) or a move kind (30..34);
        `paramsInGesture`: the caller holds the echo's move parameters in change gestures. */
    void applyEchoAction (int code, int index, bool paramsInGesture);
    /** The RATE (61) and DEPTH (62) rows' value items: they read the first target and change them all. */
    std::map<int, MenuValueItem> makeMenuValueItems (const std::vector<int>& targets);
    /** Echo i's move kind as the heard processor publishes it: 0 (none), SWEEP, SWELL, WANDER, KICK. */
    int moveKindOf (int i) const;

    //==========================================================================
    // The PRINT drag-out (EchoScenePrint.cpp)
    /** A drag from PRINT: the first one beyond 4 pixels of a press writes the last bars of the
        machine's output as a WAV file in the prints folder and offers it to the host. */
    void dragFromPrint (const juce::MouseEvent& e);

    //==========================================================================
    // References and the object menu
    MachineEditor& editor;
    std::vector<int> menuTargets;                       // the echoes the open object menu applies to
    juce::Component::SafePointer<MachineMenu> openMenu; // the object menu this scene opened
    juce::String menuMissionKey;                        // currentMissionKey() when it opened
    bool menuCycleBackwards = false;                    // the next MOVE step goes backwards
    bool menuAnchored = false;                          // opened from the keyboard: anchored at the echo
    double menuAnchorX = -1.0;                          // where a keyboard-opened menu is anchored
    double menuAnchorY = -1.0;
    juce::Time printDragPressTime; // the press that last started a PRINT drag-out
    /** How a print is handed to the host: an external file drag from the window (tests record it). */
    std::unique_ptr<ExternalFileDrag> fileDrag;

    // Echo state mirrored from the host
    std::array<EchoPose, numEchoes> echoes {};
    std::array<bool, numEchoes> followsMotion {}; // handed to the motion simulation
    double dubThrowLevel = 0.0;                   // smoothed 0..1 level of the field's dub throw
    std::array<EchoTrace, numEchoes> traces {};   // per engine voice
    std::array<double, numEchoes> appearTime {};  // when an exploded echo came back (0.32 s early), -1 none
    std::array<double, numEchoes> respawnIn {};   // seconds until an exploded echo respawns, -1 none
    MachineProcessor& processor;

    // Pointer and gestures. The drag record (dragMode .. groupDrag) and the band record (bandActive ..
    // bandEndY) are each reset as a whole.
    double eventTime = 0.0;         // interface clock of the mouse event being delivered
    uint32_t rngState = 0x9E3779B9; // the xorshift generator's state
    int dragMode = 0;               // 0 idle, 1 echoes dragged, 3 a press on the empty field
    int holdState = 0;              // 0 pressed, 1 moved, 2 held still, 3 band selection
    int dragIndex = -1;             // the echo under the press
    double pressX = 0.0;
    double pressY = 0.0;
    double pressTime = 0.0;
    double grabOffsetX = 0.0; // the press point minus the grabbed echo's screen position
    double grabOffsetY = 0.0;
    bool groupDrag = false;                       // the grabbed echo moves with the other selected ones
    std::array<bool, numEchoes> grabbedOnMove {}; // the echo ran a move when the drag began
    std::array<double, numEchoes> liveX {};       // where the motion simulation holds the echo
    std::array<double, numEchoes> liveHeight {};
    std::array<bool, numEchoes> selected {};
    std::array<double, numEchoes> selectTime {};
    bool bandActive = false;
    bool bandAdditive = false;
    double bandStartX = 0.0;
    double bandStartY = 0.0;
    double bandEndX = 0.0;
    double bandEndY = 0.0;
    std::array<bool, numEchoes> selectedBeforeBand {};
    std::array<double, numEchoes> dragStartX {};
    std::array<double, numEchoes> dragStartY {};
    int lastClickIndex = -1;
    int lastClickCount = 0;
    std::vector<DragSample> dragSamples;
    /** The change gestures of the press under way: each parameter the press touches is begun once and
        held until the release, so a host in touch automation sees one touch per press. */
    std::optional<ChangeGestures> pressGestures;
    double pointerX = -99.0; // -99 until the pointer has been seen
    double pointerY = -99.0;
    int hoverIndex = -1; // 8: the ghost ball

    // Per-echo levels and times
    std::array<double, numEchoes> echoDubLevel {};   // smoothed 0..1 dub level of a held echo
    std::array<double, numEchoes> typeFlash {};      // 1 when the menu changed the type, decaying
    std::array<double, numEchoes> motionPostTime {}; // interface clock of the last motion event posted
    // The last motion event posted for each echo, and the motion engine whose ring it went into: a
    // resting echo is handed over again only once that event was taken (or its pose changed since).
    std::array<PostedMotion, numEchoes> motionPosted {};
    const MotionEngine* motionPostRing = nullptr;
    bool dubGestureOpen = false;                  // a change gesture on "dubthrow" is open
    int menuEcho = -1;                            // the echo whose object menu is open
    std::array<double, numEchoes> prevScreenX {}; // the screen position at the previous frame
    std::array<double, numEchoes> prevScreenY {};
    std::array<double, numEchoes> screenVelX {}; // cells per second (the frame's change x 30)
    std::array<double, numEchoes> screenVelY {};
    std::array<bool, numEchoes> prevScreenValid {};
    std::array<double, numEchoes> ringPhase {}; // keeps the echoes' animations out of step
    int hitSeen = 0;                            // the motion's hit counter up to which hits were taken
    std::array<double, numEchoes> hitX {};      // screen position of the echo's last hit
    std::array<double, numEchoes> hitY {};
    std::array<double, numEchoes> hitTime {};
    std::array<int, numEchoes> voiceSerial {}; // each engine voice's serial as last seen
    bool voiceSerialsPrimed = false;           // the first update only records the serials

    // Drawing layers: 256 x 184 cells each, row-major (cell x + 256 y)
    std::vector<float> freshLayer;     // strokes of this moment
    std::vector<float> afterglowLayer; // persistent glow
    std::vector<float> iceLayer;       // the frost of a freeze
    std::vector<float> colorR;         // the rainbow trails and sparks
    std::vector<float> colorG;
    std::vector<float> colorB;
    std::vector<float> frameLayer;   // cleared at the start of every drawing
    std::vector<float> overlayLayer; // cleared at the start of every drawing

    // Effect lists
    std::vector<EchoPulse> pulses;
    std::vector<FieldRipple> ripples;
    std::vector<Spark> sparks;
    double fieldClock = 0.0; // the sum of the drawing's time steps

    // Input level
    int scopeReadIndex = 0;       // the scope position up to which samples were taken
    uint32_t scopeTotalSeen = 0;  // the scope's running total at that moment
    std::vector<float> inputRing; // the latest scope samples
    int inputRingWrite = 0;       // next write position in inputRing
    double inputLevel = 0.0;      // RMS of inputRing
    double inputLevelAverage = 0.0;
    double lastTransientTime = -1.0e9;

    // Freeze
    std::vector<FreezeParticle> freezeParticles;
    bool freezeShown = false; // "freeze" was on at the previous drawing
    bool iceMelting = false;

    // Demonstration gestures, per demonstration object
    std::array<int, numEchoes> demoTarget {};
    std::array<const DemoStep*, numEchoes> demoActiveStep {};
    std::array<double, numEchoes> demoStartX {};
    std::array<double, numEchoes> demoStartY {};
    std::array<double, numEchoes> demoCursorX {};
    std::array<double, numEchoes> demoCursorY {};
    std::array<double, numEchoes> demoDirX {};
    std::array<double, numEchoes> demoDirY {};

private:
    /** The parameters the scene reads every frame, looked up once per parameter tree: the heard
        processor's tree changes when the demonstration starts or stops. Null where the machine has none. */
    struct ParameterSet
    {
        struct Echo
        {
            juce::RangedAudioParameter* focus = nullptr;
            juce::RangedAudioParameter* width = nullptr;
            juce::RangedAudioParameter* db = nullptr;
            juce::RangedAudioParameter* source = nullptr;
            juce::RangedAudioParameter* on = nullptr;
            juce::RangedAudioParameter* moveDepth = nullptr; // percent
            juce::RangedAudioParameter* moveRate = nullptr;  // Hz, 0.05..20
            juce::RangedAudioParameter* moveSync = nullptr;  // on at 0.5 and above
            juce::RangedAudioParameter* moveNote = nullptr;  // index into the sync divisions
        };
        const juce::AudioProcessorValueTreeState* tree = nullptr;
        std::array<Echo, numEchoes> echoes {};
        juce::RangedAudioParameter* freeze = nullptr;
        juce::RangedAudioParameter* dubThrow = nullptr;
        juce::RangedAudioParameter* duck = nullptr;
    };
    const ParameterSet& parameters() const;
    mutable ParameterSet parameterSet;

    void resetDragRecord();
    /** Sets a parameter's plain value inside its change gesture: the press's, held until its release,
        while a press is under way; else a gesture of its own. Nothing when the parameter is absent. */
    void writeParameter (juce::RangedAudioParameter* p, double plain);

    // Gestures (EchoSceneGestures.cpp)
    /** Puts a new echo into an empty or exploded slot: on, at the type "source" selects, its
        parameters written. Both a drop and a press on the ghost make echoes this way. */
    void createEcho (int i, const EchoPose& pose);
    void dropEcho (double x, double y, int clicks);
    void grabEcho (int h, double x, double y);
    void dragGrabbedEchoes (double x, double y);
    void dragBand (double x, double y);
    void dragEchoOnMove (int j, double x, double y);
    void releaseEchoes();

    /** The object menu this scene opened no longer fits the machine (another mission, or an echo it
        acts on is gone). */
    bool objectMenuIsStale() const;
    /** The menu this scene opened is the window's open menu and still open. */
    MachineMenu* openObjectMenu() const;
    /** SYNC: every target synced, or all free when all were synced, keeping each one's speed. */
    void toggleMoveSync (const std::vector<int>& live);
    /** ECHO ON: all on when any is off, else all off. */
    void toggleEchoesOn (const std::vector<int>& live);

    // The steps of the per-frame update (EchoSceneSync.cpp), in their order.
    void syncPoses (double now);
    void watchObjectMenu();
    void handOverRestingEchoes();
    void smoothDubThrow();
    void smoothEchoDubLevels();
    void trackScreenMotion();
    void takeHits (double now);
    void followVoices (double now);
    void measureInput();
    void detectTransient (double now);

    //==========================================================================
    // The field drawing. The scene draws into its own float layers, in which strokes glow, trail and
    // fade at their own rates, and combines them into the raster at the end of every frame:
    // - EchoFieldLayers.cpp: the frame's steps in order, the layers and their decay, the plotting rules
    //   and shape helpers, the frost of a freeze, the field marks, the compositing and the marks
    //   written straight into the raster (selection brackets, band rectangle, pointer cross);
    // - EchoFieldBalls.cpp: the balls and their outlines, marks and emblems;
    // - EchoFieldTraces.cpp: the traces of the engine's echo voices and their glitch bands;
    // - EchoFieldEffects.cpp: pulses, ripples, dub-throw rings, rainbow trails and sparks.
public:
    /** The feedback a ball shows (0..1): its height, pushed towards full by a dub level or a type
        flash; a height of 0.88 counts as full. Ball 8 is the ghost. */
    double displayFeedback (int ball) const;

    /** The rounded cell's index in a layer (x + 256 y); none outside the 256 x 184 cells. */
    static std::optional<int> cellIndex (double x, double y);

    // One point into a layer: the cell becomes the larger of its value and v.
    void plotFreshLayer (double x, double y, double v);
    void plotAfterglowLayer (double x, double y, double v);
    void plotFrameLayer (double x, double y, double v);
    void plotOverlayLayer (double x, double y, double v);
    /** One point into the three colour planes, each raised to its component of the colour x v. */
    void plotColor (double x, double y, double v, FieldColour colour);

    void drawFreshRing (double cx, double cy, double r, double v);
    void drawOverlayRing (double cx, double cy, double r, double v);
    /** A line into the fresh layer; with dash n > 0 only the steps whose index modulo n is below n / 2. */
    void drawFreshLine (double x0, double y0, double x1, double y1, double v, int dash);
    /** Cells within n of a centre into the fresh layer, brightest in the middle. */
    void drawGlowDisc (double cx, double cy, int n, double v);

    // The ball being drawn: its plot pass (the afterglow, or the frame layer below row 23 while it falls)
    // and its type's rule (SPLICE and CLOCK outlines and lines go to the frame layer, leaving no trail).
    void drawPassRing (double cx, double cy, double r, double v);
    void drawPassLine (double x0, double y0, double x1, double y1, double v);
    /** The outline of the ball being drawn, by its type, around its drawing centre. */
    void drawBallOutline (double r, double v);

    /** The ball being drawn (set while one is drawn). */
    struct BallPass
    {
        int type = 0;         // 0 TAPE, 1 SPLICE, 2 CLOCK, 3 SHIMMER
        bool falling = false; // dropping in from the top: frame layer, rows below 23 only
        double phase = 0.0;   // the echo's ringPhase (0 for the ghost)
        double cx = 0.0;      // the drawing centre (on the 3-cell grid for a resting or flying CLOCK ball)
        double cy = 0.0;
    };
    BallPass ballPass;
    std::vector<RowShift> rowShifts; // this frame's glitch bands, filled by the voice traces

    /** Combines the layers into the raster's field rows (within its clip rows): colour, fresh light, ice
        or afterglow, whichever the cell's values call for, through this frame's glitch bands; a raster
        cell is never lowered, and its colour changes only with an intensity at least as high. */
    void compositeLayers (ScreenBuffers& raster) const;
    /** Selection brackets, the band rectangle and the pointer cross, straight into the raster. */
    void drawRasterMarks (ScreenBuffers& raster, const ScreenFrame& frame) const;

private:
    enum class Pass
    {
        plain,   // the ball's plot pass
        typeRule // the plot pass with the type rule for SPLICE and CLOCK
    };
    void plotPass (double x, double y, double v, Pass pass);
    void drawLayerRing (std::vector<float>& layer, double cx, double cy, double r, int points, double v);

    // The frame's steps (EchoFieldLayers.cpp unless noted), in their order.
    void decayLayers (double s);
    void updateFrost (bool frozen, double s);
    void growFrost (int steps);
    void drawFieldMarks (double dim);
    void advancePulses (double now);         // EchoFieldEffects.cpp
    void drawBalls (double now, double dim); // EchoFieldBalls.cpp
    void drawBall (int ball, double now, double dim);
    void drawRepeatMarks (double cx, double y, double delay, double feedback, double dim);
    void drawEmblem (double v, bool falling);
    void drawVoiceTraces (double now); // EchoFieldTraces.cpp
    void drawTraceFlash (int voice, double age);
    void drawTraceFade (int voice, double now, double age);
    void drawDubThrowRings();       // EchoFieldEffects.cpp
    void advanceRipples (double s); // EchoFieldEffects.cpp
    void drawRainbowTrails();       // EchoFieldEffects.cpp
    void advanceSparks (double dt); // EchoFieldEffects.cpp
    void drawRippleMark (FieldRipple& ripple);
};

/** The scene factory of the echo machine's definition. */
std::unique_ptr<MachineScene> makeEchoScene (MachineEditor& editor, MachineProcessor& processor);

/** The name of a voice type's flip mode ("REVERSE", "DENSE", "REVERSE", "FIFTH" for 0..3; a negative
    type gives "REVERSE", a type above 3 "FIFTH"). */
const char* flipModeName (int type);
} // namespace kesh
