// The object menu of an echo (or of the selection it belongs to): its type, flip, move with inline
// RATE and DEPTH and a SYNC switch, on/off and delete, as a phosphor pop-up on the screen; what each
// pick does; and right-click picking (the echo under the pointer, the hit targets, the selection).
//
// The menu stays open while the user works it: every pick acts at once, and the rows are rebuilt on
// each tick of the menu, so ticks, texts and the move rows follow every change. The frame's update
// closes it when the mission changes or an echo it acts on is gone.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "editor/MachineEditor.h"
#include "editor/MachineMenu.h"
#include "machine/MachineProcessor.h"
#include "machine/MachineUndo.h"
#include "machine/core/SyncDivision.h"
#include "scenes/ChangeGestures.h"
#include "scenes/EchoDivisions.h"
#include "scenes/SceneParameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace kesh
{
namespace
{
// Item ids of the menu's rows; each is also the pick's code.
constexpr int flipItem = 1;
constexpr int deleteItem = 2;
constexpr int typeItem = 20; // + the type: TAPE 20, SPLICE 21, CLOCK 22, SHIMMER 23
constexpr int kindCode = 30; // + the move kind: OFF 30 .. KICK 34
constexpr int moveItem = 60;
constexpr int rateItem = 61;
constexpr int depthItem = 62;
constexpr int onItem = 63;
constexpr int syncItem = 64;

constexpr int moveKindCount = 5;
const char* const moveKindNames[moveKindCount] = { "OFF", "SWEEP", "SWELL", "WANDER", "KICK" };

/** The rate preset a move of a kind starts with (SWEEP and anything else: 4). */
int defaultRatePreset (int kind)
{
    switch (kind)
    {
        case 2: return 2; // SWELL
        case 3: return 5; // WANDER
        case 4: return 1; // KICK
        default: return 4;
    }
}

constexpr double minRate = 0.05; // Hz: the free rate's range, on a logarithmic scale
constexpr double maxRate = 20.0;

/** A free rate as the menu shows it: two decimals below 1 Hz, else one, and " HZ". */
juce::String rateText (double hz)
{
    char text[32];
    const auto r = std::to_chars (text, text + sizeof (text), hz, std::chars_format::fixed, hz < 1.0 ? 2 : 1);
    return (r.ec == std::errc() ? juce::String (text, (size_t) (r.ptr - text)) : juce::String ("0")) + " HZ";
}

/** A "movenote" value as an index into the sync divisions. */
int divisionIndex (double note)
{
    return std::isfinite (note) ? std::clamp ((int) std::lround (note), 0, syncDivisionCount - 1) : 0;
}

bool isOn (const juce::RangedAudioParameter* p)
{
    return plainValue (p) >= 0.5;
}

void noteUndoStep (MachineProcessor& processor, const char* label)
{
    if (auto* undo = processor.getUndo())
        undo->noteChange (label);
}
} // namespace

//==============================================================================
// Picking

bool EchoScene::showMenuAt (double x, double y)
{
    const int h = echoAt (x, y);
    return h >= 0 && h < numEchoes && showObjectMenu (h);
}

bool EchoScene::showSelectionMenu()
{
    for (int i = 0; i < numEchoes; ++i)
        if (selected[(size_t) i] && isEchoLive (i))
            return showObjectMenu (i);
    return false;
}

std::vector<HitTarget> EchoScene::getHitTargets()
{
    std::vector<HitTarget> targets;
    for (int i = 0; i < numEchoes; ++i)
        if (isEchoLive (i))
        {
            const EchoPose& pose = echoes[(size_t) i];
            targets.push_back (
                { i, 0, EchoFieldGeometry::cellX (pose.x), EchoFieldGeometry::cellY (pose.height), 11.5, 11.5 });
        }
    return targets;
}

//==============================================================================
// Opening, watching and closing

bool EchoScene::showObjectMenu (int index)
{
    if (! isEchoLive (index))
        return false;

    // The echo itself first; with it, the rest of the selection when it belongs to one.
    std::vector<int> targets { index };
    if (selected[(size_t) index] && countSelectedLive() > 1)
        for (int j = 0; j < numEchoes; ++j)
            if (j != index && selected[(size_t) j] && isEchoLive (j))
                targets.push_back (j);
    menuEcho = index;

    // From the keyboard the menu opens at the echo, through the screen's curvature; from the mouse,
    // where the mouse is.
    juce::Rectangle<int> area;
    if (menuAnchored)
    {
        const EchoPose& pose = echoes[(size_t) index];
        menuAnchorX = EchoFieldGeometry::cellX (pose.x);
        menuAnchorY = EchoFieldGeometry::cellY (pose.height);
        auto& screen = editor.getScreen();
        double ix = 0.0, iy = 0.0;
        unwarpScreenPoint (screen.getComposer(), menuAnchorX, menuAnchorY, ix, iy);
        const double scale = screen.getImageScale() > 0.0f ? (double) screen.getImageScale() : 1.0;
        const auto global = screen.localPointToGlobal (juce::Point<float> ((float) (ix / scale), (float) (iy / scale)));
        area = { juce::roundToInt (global.x), juce::roundToInt (global.y), 1, 1 };
    }
    else
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        area = { mouse.x, mouse.y, 0, 0 };
    }

    const juce::Component::SafePointer<MachineEditor> safeEditor (&editor);
    editor.showMenu (buildObjectMenu (targets), juce::PopupMenu::Options().withTargetScreenArea (area),
                     [safeEditor, this, targets] (int code) {
                         if (safeEditor == nullptr)
                             return;
                         if (code == 0 || openObjectMenu() == nullptr)
                             menuEcho = -1; // the menu has closed
                         handleMenuResult (code, targets);
                     });

    // Set again: a menu that the new one replaced has cleared it in its final callback.
    menuEcho = index;
    menuTargets = targets;
    openMenu = editor.getOpenMenu();
    menuMissionKey = currentMissionKey();
    if (auto* menu = MachineEditor::findOpenMenu (editor.getOpenMenu()); menu != nullptr && editor.isMenuOpen())
        menu->setValueItems (makeMenuValueItems (targets), [safeEditor, this, targets] {
            return safeEditor != nullptr ? buildObjectMenu (targets) : juce::PopupMenu();
        });
    return true;
}

MachineMenu* EchoScene::openObjectMenu() const
{
    auto* menu = openMenu.getComponent();
    if (menu == nullptr || menu != editor.getOpenMenu().getComponent() || menu->isClosed() || menu->isDismissing())
        return nullptr;
    return menu;
}

bool EchoScene::objectMenuIsStale() const
{
    if (currentMissionKey() != menuMissionKey)
        return true;
    for (int i : menuTargets)
        if (! isEchoLive (i))
            return true;
    return false;
}

void EchoScene::reloadFromHost()
{
    if (auto* menu = openObjectMenu())
        menu->cancel();
    syncFromHost();
}

int EchoScene::moveKindOf (int i) const
{
    if (i < 0 || i >= numEchoes)
        return 0;
    return std::clamp (heard().getPublishedMotion().objects[i].moveKind.load (std::memory_order_relaxed), 0,
                       moveKindCount - 1);
}

//==============================================================================
// The rows

juce::PopupMenu EchoScene::buildObjectMenu (const std::vector<int>& targets)
{
    juce::PopupMenu m;
    m.setLookAndFeel (&editor.getMenuLook());
    if (targets.empty())
        return m;
    const int first = targets.front();
    const int count = (int) targets.size();
    const auto& p = parameters();

    m.addSectionHeader (count > 1 ? juce::String (count) + " ECHOES" : "ECHO " + juce::String (first + 1));
    const int type = echoType (first);
    for (int t : { 0, 2, 1, 3 }) // TAPE, CLOCK, SPLICE, SHIMMER
    {
        static const char* const typeNames[] = { "TAPE", "SPLICE", "CLOCK", "SHIMMER" };
        m.addItem (typeItem + t, typeNames[t], true, type == t);
    }
    m.addSeparator();

    const auto tickBox = [&m] (int id, const juce::String& text, bool ticked) {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.isTicked = ticked;
        item.shortcutKeyDescription = "[]"; // draws a tick box
        m.addItem (std::move (item));
    };
    tickBox (flipItem, juce::String ("FLIP: ") + flipModeName (type),
             first >= 0 && first < numEchoes && echoes[(size_t) first].flipped);

    const int kind = moveKindOf (first);
    bool sameKind = true, anyMove = false, allSynced = true, allOn = true;
    for (int i : targets)
    {
        if (i < 0 || i >= numEchoes)
            continue;
        sameKind = sameKind && moveKindOf (i) == kind;
        anyMove = anyMove || moveKindOf (i) != 0;
        allSynced = allSynced && isOn (p.echoes[(size_t) i].moveSync);
        const auto* on = p.echoes[(size_t) i].on;
        allOn = allOn && (on == nullptr || plainValue (on) >= 0.5);
    }
    m.addItem (moveItem, juce::String ("MOVE: ") + (sameKind ? moveKindNames[kind] : "MIXED"));
    if (anyMove)
    {
        m.addItem (rateItem, "RATE");
        tickBox (syncItem, "SYNC", allSynced);
        m.addItem (depthItem, "DEPTH");
    }
    m.addSeparator();
    tickBox (onItem, "ECHO ON", allOn);
    m.addSeparator();
    m.addItem (deleteItem, count > 1 ? "DELETE " + juce::String (count) + " ECHOES" : juce::String ("DELETE ECHO"));
    return m;
}

std::map<int, MenuValueItem> EchoScene::makeMenuValueItems (const std::vector<int>& targets)
{
    std::map<int, MenuValueItem> items;
    if (targets.empty())
        return items;
    const juce::Component::SafePointer<MachineEditor> safeEditor (&editor);
    const int first = targets.front();
    // Getters read the first echo; setters and gestures act on every echo of the menu.
    const auto echoParameters = [this] (int i) {
        return parameters().echoes[(size_t) std::clamp (i, 0, numEchoes - 1)];
    };

    // Each item's open change gestures, from its begin to its end.
    const auto gestureFor = [safeEditor, this, targets, echoParameters] (const char* label, bool rate) {
        auto open = std::make_shared<std::vector<juce::RangedAudioParameter*>>();
        return [safeEditor, this, targets, echoParameters, label, rate, open] (bool begin) {
            if (safeEditor == nullptr)
                return;
            if (! begin)
            {
                for (auto* parameter : *open)
                    parameter->endChangeGesture();
                open->clear();
                return;
            }
            noteUndoStep (processor, label);
            for (int i : targets)
            {
                const auto e = echoParameters (i);
                auto* parameter = ! rate ? e.moveDepth : (isOn (e.moveSync) ? e.moveNote : e.moveRate);
                if (parameter != nullptr)
                {
                    parameter->beginChangeGesture();
                    open->push_back (parameter);
                }
            }
        };
    };

    MenuValueItem rate;
    rate.getValue = [safeEditor, first, echoParameters] {
        if (safeEditor == nullptr)
            return 0.0;
        const auto e = echoParameters (first);
        if (isOn (e.moveSync))
            return plainValue (e.moveNote) / (syncDivisionCount - 1);
        return std::log (std::clamp (plainValue (e.moveRate), minRate, maxRate) / minRate)
            / std::log (maxRate / minRate);
    };
    rate.getStep = [safeEditor, first, echoParameters] {
        const bool synced = safeEditor != nullptr && isOn (echoParameters (first).moveSync);
        return synced ? 1.0 / (syncDivisionCount - 1) : 0.02;
    };
    rate.getText = [safeEditor, first, echoParameters] {
        if (safeEditor == nullptr)
            return juce::String();
        const auto e = echoParameters (first);
        if (isOn (e.moveSync))
            return juce::String (syncDivisions[divisionIndex (plainValue (e.moveNote))].label);
        return rateText (plainValue (e.moveRate));
    };
    rate.setValue = [safeEditor, targets, echoParameters] (double v) {
        if (safeEditor == nullptr)
            return;
        for (int i : targets)
        {
            const auto e = echoParameters (i);
            if (isOn (e.moveSync))
            {
                if (e.moveNote != nullptr)
                    setPlainValue (
                        *e.moveNote,
                        std::clamp ((int) std::lround ((syncDivisionCount - 1) * v), 0, syncDivisionCount - 1));
            }
            else if (e.moveRate != nullptr)
            {
                setPlainValue (*e.moveRate, minRate * std::pow (maxRate / minRate, std::clamp (v, 0.0, 1.0)));
            }
        }
    };
    rate.setGesture = gestureFor ("RATE", true);
    items[rateItem] = std::move (rate);

    MenuValueItem depth;
    depth.getValue = [safeEditor, first, echoParameters] {
        return safeEditor != nullptr ? plainValue (echoParameters (first).moveDepth) / 100.0 : 0.0;
    };
    depth.getText = [safeEditor, first, echoParameters] {
        const double percent = safeEditor != nullptr ? plainValue (echoParameters (first).moveDepth) : 0.0;
        return juce::String ((int) std::lround (percent)) + " %";
    };
    depth.setValue = [safeEditor, targets, echoParameters] (double v) {
        if (safeEditor == nullptr)
            return;
        for (int i : targets)
            if (auto* p = echoParameters (i).moveDepth)
                setPlainValue (*p, 100.0 * v);
    };
    depth.setGesture = gestureFor ("DEPTH", false);
    items[depthItem] = std::move (depth);
    return items;
}

//==============================================================================
// Picks

void EchoScene::handleMenuResult (int code, const std::vector<int>& targets)
{
    if (code == 0)
    {
        menuCycleBackwards = false;
        return;
    }
    std::vector<int> live;
    for (int i : targets)
        if (isEchoLive (i))
            live.push_back (i);
    if (live.empty())
        return;

    if (code == rateItem || code == depthItem)
        return; // value rows change with the arrows or the mouse, not by a pick
    if (code == syncItem)
    {
        toggleMoveSync (live);
        return;
    }
    if (code == moveItem)
    {
        // The next kind after the first echo's (the one before it with Shift).
        const auto* menu = MachineEditor::findOpenMenu (editor.getOpenMenu());
        const bool backwards = (menu != nullptr && menu->wasShiftHeld()) || menuCycleBackwards;
        menuCycleBackwards = false;
        const int k = moveKindOf (live.front());
        code = kindCode + (backwards ? k + moveKindCount - 1 : k + 1) % moveKindCount;
    }
    if (code >= kindCode && code < kindCode + moveKindCount)
    {
        // One undo step for all of them, with every move parameter held while the moves start.
        noteUndoStep (processor, "MOVE");
        ChangeGestures gestures;
        for (int i : live)
        {
            const auto& e = parameters().echoes[(size_t) i];
            gestures.add ({ e.moveDepth, e.moveRate, e.moveSync, e.moveNote });
        }
        for (int i : live)
            applyEchoAction (code, i, true);
        return;
    }
    if (code == onItem)
    {
        toggleEchoesOn (live);
        return;
    }
    if (code == deleteItem)
    {
        deleteEchoes (live);
        editor.getScreen().showToast (live.size() > 1 ? "ECHOES DELETED" : "ECHO DELETED");
        if (auto* menu = openMenu.getComponent())
            menu->cancel();
        return;
    }
    if (code == flipItem)
    {
        const bool flip = ! echoes[(size_t) live.front()].flipped;
        for (int i : live)
            if (echoes[(size_t) i].flipped != flip)
                applyEchoAction (flipItem, i, false);
        return;
    }
    if (code >= typeItem && code < typeItem + 4)
        for (int i : live)
            applyEchoAction (code, i, false);
}

void EchoScene::applyEchoAction (int code, int i, bool paramsInGesture)
{
    if (! isEchoLive (i))
        return;
    const auto k = (size_t) i;

    if (code >= typeItem && code < typeItem + 4)
    {
        if (code - typeItem != echoType (i))
        {
            setEchoType (i, code - typeItem);
            typeFlash[k] = 1.0;
        }
        return;
    }

    if (code == flipItem)
    {
        // Only the sign of "db" changes; the echo stays where it is shown.
        EchoPose& pose = echoes[k];
        pose.flipped = ! pose.flipped;
        const bool inMove = isOnMove (i);
        const double level = inMove ? liveHeight[k] : pose.height;
        const auto& p = parameters().echoes[k];
        const int flags = heard().getPublishedMotion().objects[i].flags.load (std::memory_order_relaxed);
        const bool thrown = (flags & MotionPublished::flyingFlag) != 0;
        ChangeGestures gestures;
        gestures.add ({ p.focus, p.db });
        if (! thrown && p.focus != nullptr)
            setPlainValue (*p.focus, inMove ? liveX[k] : pose.x);
        if (p.db != nullptr)
            setPlainValue (*p.db, pose.flipped ? -level : level);
        return;
    }

    if (code < kindCode || code >= kindCode + moveKindCount)
        return;

    const auto& motion = heard().getPublishedMotion().objects[i];
    const int current = moveKindOf (i);
    int ratePreset = motion.moveLength.load (std::memory_order_relaxed);
    int depthPreset = motion.moveAmount.load (std::memory_order_relaxed);
    const int kind = code - kindCode;
    if (kind != current)
        ratePreset = defaultRatePreset (kind);
    if (current == 0)
        depthPreset = 1;

    if (kind == 0)
    {
        postThrowIfLive (i, 0.0, 0.0); // the move ends: the echo rests where it is
        editor.getScreen().showToast ("MOVE: OFF");
        return;
    }

    // A fresh move on untouched move parameters takes its kind's presets; a move that runs, or move
    // parameters the user set, keep their rate, sync and depth.
    bool keepParams = current != 0;
    const auto& p = parameters().echoes[k];
    for (const auto* parameter : { p.moveDepth, p.moveRate, p.moveSync, p.moveNote })
        if (parameter != nullptr && std::abs (parameter->getValue() - parameter->getDefaultValue()) >= 1.0e-6f)
            keepParams = true;

    MotionEvent event;
    event.type = MotionEvent::giveMove;
    event.object = i;
    event.x = 0.0;
    event.level = 0.0;
    event.vx = event.vy = 0.0;
    event.moveKind = kind;
    event.moveLength = ratePreset;
    event.moveAmount = depthPreset;
    event.keepMoveParams = keepParams;
    processor.postMotionEvent (event, paramsInGesture);
    followsMotion[k] = true;
    motionPostTime[k] = editor.nowSeconds();
    editor.getScreen().showToast (juce::String ("MOVE: ") + moveKindNames[kind]);
}

void EchoScene::toggleMoveSync (const std::vector<int>& live)
{
    bool allSynced = true;
    for (int i : live)
        allSynced = allSynced && isOn (parameters().echoes[(size_t) i].moveSync);
    const bool sync = ! allSynced;
    const double reported = heard().getLastTempo();
    const double tempo = reported > 1.0 && std::isfinite (reported) ? reported : 120.0;

    // Each echo that changes keeps its speed: a free rate goes to the nearest division, a division
    // becomes its rate at the tempo.
    struct Change
    {
        juce::RangedAudioParameter* value;
        juce::RangedAudioParameter* sync;
        double plain;
    };
    std::vector<Change> changes;
    for (int i : live)
    {
        const auto& e = parameters().echoes[(size_t) i];
        if (e.moveSync == nullptr || isOn (e.moveSync) == sync)
            continue;
        if (sync)
            changes.push_back (
                { e.moveNote, e.moveSync, (double) nearestSyncDivisionByRate (plainValue (e.moveRate), tempo) });
        else
            changes.push_back (
                { e.moveRate, e.moveSync,
                  std::clamp (tempo / (60.0 * syncDivisions[divisionIndex (plainValue (e.moveNote))].beats), minRate,
                              maxRate) });
    }
    if (! changes.empty())
    {
        noteUndoStep (processor, "SYNC");
        ChangeGestures gestures;
        for (const auto& c : changes)
            gestures.add ({ c.value, c.sync });
        for (const auto& c : changes)
        {
            if (c.value != nullptr)
                setPlainValue (*c.value, c.plain);
            setPlainValue (*c.sync, sync ? 1.0 : 0.0);
        }
    }

    const auto& e = parameters().echoes[(size_t) live.front()];
    editor.getScreen().showToast ("RATE: "
                                  + (sync ? juce::String (syncDivisions[divisionIndex (plainValue (e.moveNote))].label)
                                          : rateText (plainValue (e.moveRate))));
}

void EchoScene::toggleEchoesOn (const std::vector<int>& live)
{
    bool anyOff = false;
    for (int i : live)
        if (const auto* on = parameters().echoes[(size_t) i].on; on != nullptr && plainValue (on) < 0.5)
            anyOff = true;
    for (int i : live)
        setPlainValueInGesture (parameters().echoes[(size_t) i].on, anyOff ? 1.0 : 0.0);
    const bool several = live.size() > 1;
    editor.getScreen().showToast (several ? (anyOff ? "ECHOES ON" : "ECHOES OFF") : (anyOff ? "ECHO ON" : "ECHO OFF"));
}
} // namespace kesh
