// The pointer on the echo field: press, shift-click selection, the selection band, dragging one echo
// or a group, throwing on release, double-click to drop or remove an echo, the wheel's band, and the
// operations that add, remove and hand echoes to the motion simulation.
//
// Every parameter the scene changes is written inside a change gesture, so a host records it as a
// user's change and the undo history makes one step of a whole gesture. A press holds the gesture of
// each parameter it touches from the press to the release, however many mouse events the drag has;
// outside a press every change has a gesture of its own. Every motion change goes through the heard
// processor's gesture ring.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "echo/EchoEngine.h"
#include "echo/EchoTime.h"
#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "scenes/ChangeGestures.h"
#include "scenes/SceneParameters.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kesh
{
namespace
{
constexpr double ghostX = 0.3571428571428572; // half a beat at the field's division
constexpr double ghostHeight = 0.55;
constexpr double grabRadius = 11.5;    // cells around an echo's centre that take the pointer
constexpr double dragThreshold = 1.5;  // cells an echo press moves before the echo follows
constexpr double bandThreshold = 3.0;  // cells a field press moves before the band shows
constexpr double throwMinSpeed = 45.0; // cells per second a release needs to count as a throw
constexpr double maxThrowSpeed = 520.0;

double echoXToPosition (double sx)
{
    return std::clamp (EchoFieldGeometry::placeAt (sx), 0.0, 1.0);
}

double echoYToLevel (double sy)
{
    return std::clamp (EchoFieldGeometry::heightAt (sy), 0.02, 1.0);
}
} // namespace

//==============================================================================
// Hit test, selection and the echoes' state in the motion

int EchoScene::echoAt (double x, double y) const
{
    int best = -1;
    double bestDistance = grabRadius;
    for (int i = 0; i < numEchoes; ++i)
    {
        if (! isEchoLive (i))
            continue;
        const double d = std::hypot (x - EchoFieldGeometry::cellX (echoes[(size_t) i].x),
                                     y - EchoFieldGeometry::cellY (echoes[(size_t) i].height));
        if (d < bestDistance || (best < 0 && d == bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0 && isFieldEmpty()
        && std::hypot (x - EchoFieldGeometry::cellX (ghostX), y - EchoFieldGeometry::cellY (ghostHeight)) <= grabRadius)
        return ghostEcho;
    return best;
}

int EchoScene::countSelectedLive() const
{
    int count = 0;
    for (int i = 0; i < numEchoes; ++i)
        if (selected[(size_t) i] && isEchoLive (i))
            ++count;
    return count;
}

void EchoScene::setEchoSelected (int i, bool on)
{
    if (i < 0 || i >= numEchoes)
        return;
    const auto k = (size_t) i;
    if (! selected[k] && on)
        selectTime[k] = eventTime;
    selected[k] = on && isEchoLive (i);
}

bool EchoScene::isOnMove (int i) const
{
    if (! isEchoLive (i))
        return false;
    const auto& motion = heard().getPublishedMotion().objects[i];
    const int flags = motion.flags.load (std::memory_order_relaxed);
    const int driven = MotionPublished::simulatedFlag | MotionPublished::flyingFlag;
    return (flags & driven) == MotionPublished::simulatedFlag && motion.moveKind.load (std::memory_order_relaxed) != 0;
}

void EchoScene::postThrowIfLive (int i, double vx, double vy)
{
    if (isEchoLive (i))
        postThrow (i, vx, vy);
}

void EchoScene::postPlace (int i)
{
    MotionEvent event;
    event.type = MotionEvent::placeObject;
    event.object = i;
    event.x = 0.0;
    event.level = 0.0;
    processor.postMotionEvent (event);
}

void EchoScene::postReposition (int i, double x, double height)
{
    MotionEvent event;
    event.type = MotionEvent::restPosition;
    event.object = i;
    event.x = x;
    event.level = height;
    event.sign = echoes[(size_t) i].flipped ? -1 : 1;
    processor.postMotionEvent (event);
}

//==============================================================================
// Writing echoes to the host

void EchoScene::writeEchoParams (int i)
{
    if (i < 0 || i >= numEchoes)
        return;
    const EchoPose& pose = echoes[(size_t) i];
    const auto& p = parameters().echoes[(size_t) i];
    const double db = pose.height > 0.0 ? (pose.flipped ? -pose.height : pose.height) : 0.0;
    writeParameter (p.focus, pose.x);
    writeParameter (p.width, pose.width);
    writeParameter (p.source, pose.panKind);
    writeParameter (p.db, db);
}

void EchoScene::setEchoType (int i, int type)
{
    if (i < 0 || i >= numEchoes)
        return;
    writeParameter (processor.getValueTreeState().getParameter ("type" + juce::String (i + 1)), type + 1);
}

int EchoScene::echoType (int i) const
{
    int type = 0;
    if (const auto* engine = dynamic_cast<const echo::EchoEngine*> (&heard().getEngine()))
        type = engine->getVoiceType (i);
    else
        type = (int) std::lround (plainValue (processor.getValueTreeState().getParameter ("source")));
    return std::clamp (type, 0, 3);
}

void EchoScene::createEcho (int i, const EchoPose& pose)
{
    const auto k = (size_t) i;
    echoes[k] = pose;
    if (auto* on = parameters().echoes[k].on; on != nullptr && plainValue (on) < 0.5)
        writeParameter (on, 1.0);
    writeEchoParams (i);
    prevScreenValid[k] = false;
    appearTime[k] = -1.0;
    respawnIn[k] = -1.0;
    selected[k] = false;
    // The new echo keeps the type the machine plays now (the one "source" selects), whatever the
    // slot's type parameter held before.
    if (dynamic_cast<const echo::EchoEngine*> (&heard().getEngine()) != nullptr)
    {
        auto* source = processor.getValueTreeState().getParameter ("source");
        setEchoType (i, std::clamp ((int) std::lround (plainValue (source)), 0, 3));
    }
}

void EchoScene::deleteEchoes (const std::vector<int>& indices)
{
    std::vector<int> kept;
    for (int i : indices)
        if (isEchoLive (i) && std::find (kept.begin(), kept.end(), i) == kept.end())
            kept.push_back (i);
    if (kept.empty())
        return;

    // One gesture per parameter around the whole removal (the press's, when a press removes them).
    std::optional<ChangeGestures> ownGestures;
    ChangeGestures& gestures = pressGestures ? *pressGestures : ownGestures.emplace();
    for (int i : kept)
    {
        const auto& p = parameters().echoes[(size_t) i];
        gestures.add ({ p.focus, p.width, p.source, p.db });
    }
    for (int i : kept)
        postPlace (i);
    for (int i : kept)
    {
        const auto k = (size_t) i;
        EchoPose& pose = echoes[k];
        const auto& p = parameters().echoes[k];
        pose.height = 0.0;
        if (p.focus != nullptr)
            setPlainValue (*p.focus, pose.x);
        if (p.width != nullptr)
            setPlainValue (*p.width, pose.width);
        if (p.source != nullptr)
            setPlainValue (*p.source, pose.panKind);
        if (p.db != nullptr)
            setPlainValue (*p.db, 0.0);
        followsMotion[k] = false;
        prevScreenValid[k] = false;
        selected[k] = false;
        grabbedOnMove[k] = false;
    }
}

void EchoScene::deleteEcho (int i)
{
    deleteEchoes ({ i });
}

//==============================================================================
// Press

void EchoScene::mouseDown (double x, double y, const juce::MouseEvent& e)
{
    pointerX = x;
    pointerY = y;
    grabbedOnMove.fill (false);
    dragSamples.clear();
    dragSamples.push_back ({ x, y, eventTime });
    // What this press changes is held in its gestures until the release (a press whose release never
    // came has its gestures ended here).
    pressGestures.reset();
    pressGestures.emplace();

    int h = echoAt (x, y);
    const int clicks = e.getNumberOfClicks();
    const bool furtherClickOnDroppedEcho =
        clicks >= 2 && h >= 0 && h < numEchoes && h == lastClickIndex && clicks > lastClickCount;
    if (clicks < 2)
        lastClickIndex = -1;

    if (clicks >= 2 && ! furtherClickOnDroppedEcho)
    {
        // Double click: removes the echo under it, or drops a new one on the empty field.
        resetDragRecord();
        if (isFrozen() || h == ghostEcho)
            return;
        if (h >= 0)
        {
            deleteEcho (h);
            return;
        }
        if (x > 18.0 && x < 246.0 && y > 22.0 && y < 166.0)
            dropEcho (x, y, clicks);
        return;
    }

    if (h == ghostEcho)
    {
        // The stand-by ball becomes echo 0 under the pointer, and the press goes on with it. The press
        // counts as the first click on the new echo, as the drop of a double click does: a second click
        // of the same run is a further click on it, which grabs it rather than removing it.
        createEcho (0, { ghostX, ghostHeight, 1.0, false, 0 });
        h = 0;
        lastClickIndex = 0;
        lastClickCount = clicks;
    }

    const bool shift = e.mods.isShiftDown();
    if (h < 0)
    {
        // The empty field: a band selection or, held still, the field's dub throw.
        bandActive = false;
        bandAdditive = shift;
        bandStartX = bandEndX = x;
        bandStartY = bandEndY = y;
        for (int i = 0; i < numEchoes; ++i)
            selectedBeforeBand[(size_t) i] = selected[(size_t) i] && isEchoLive (i);
        if (! shift)
            selected.fill (false);
        resetDragRecord();
        dragMode = 3;
        pressX = x;
        pressY = y;
        pressTime = eventTime;
        return;
    }

    if (shift)
    {
        setEchoSelected (h, ! (selected[(size_t) h] && isEchoLive (h)));
        resetDragRecord();
        return;
    }
    grabEcho (h, x, y);
}

void EchoScene::grabEcho (int h, double x, double y)
{
    const auto hk = (size_t) h;
    if (! (selected[hk] && isEchoLive (h)))
    {
        selected.fill (false);
        selectTime[hk] = eventTime;
        selected[hk] = isEchoLive (h);
    }
    dragMode = 1;
    holdState = 0;
    dragIndex = h;
    pressX = x;
    pressY = y;
    pressTime = eventTime;
    grabOffsetX = x - EchoFieldGeometry::cellX (echoes[hk].x);
    grabOffsetY = y - EchoFieldGeometry::cellY (echoes[hk].height);
    groupDrag = countSelectedLive() >= 2;

    for (int j = 0; j < numEchoes; ++j)
    {
        const auto k = (size_t) j;
        if (j != h && ! (groupDrag && selected[k] && isEchoLive (j)))
            continue;
        grabbedOnMove[k] = isOnMove (j);
        if (grabbedOnMove[k])
        {
            dragStartX[k] = EchoFieldGeometry::cellX (liveX[k]);
            dragStartY[k] = EchoFieldGeometry::cellY (liveHeight[k]);
            continue;
        }
        if (followsMotion[k])
        {
            // Caught in flight: it stays where it is shown and leaves the simulation.
            writeEchoParams (j);
            postPlace (j);
            followsMotion[k] = false;
        }
        dragStartX[k] = EchoFieldGeometry::cellX (echoes[k].x);
        dragStartY[k] = EchoFieldGeometry::cellY (echoes[k].height);
    }
}

//==============================================================================
// Double click on the empty field: a new echo

void EchoScene::dropEcho (double x, double y, int clicks)
{
    double position = std::clamp (EchoFieldGeometry::placeAt (x), 0.0, 1.0);
    if (position >= 0.1) // left of 0.1 lies the flange zone, which keeps the exact place
        position = echo::delayToPosition (nearestBeatLabel (echo::positionToDelay (position, 6)).beats, 6);
    const double height = echoYToLevel (y);

    const int slots = std::clamp ((int) processor.getDefinition().maxObjects, 0, (int) numEchoes);
    int slot = -1;
    for (int i = 0; i < slots && slot < 0; ++i)
        if (! (echoes[(size_t) i].height > 0.0) && ! traces[(size_t) i].active)
            slot = i;
    for (int i = 0; i < slots && slot < 0; ++i)
        if (! (echoes[(size_t) i].height > 0.0))
            slot = i;
    for (int i = 0; i < slots && slot < 0; ++i)
        if (isExploded (i))
            slot = i;
    if (slot < 0)
    {
        editor.getScreen().showToast (juce::String (slots) + " ECHOES MAX");
        return;
    }

    createEcho (slot, { position, height, 1.0, false, 0 });
    postThrow (slot, 0.0, 0.0);
    ripples.push_back ({ x, y, 0.0, 1.0, false, -1 });
    lastClickIndex = slot;
    lastClickCount = clicks;
}

//==============================================================================
// Drag

void EchoScene::mouseDrag (double x, double y, const juce::MouseEvent&)
{
    pointerX = x;
    pointerY = y;
    dragSamples.push_back ({ x, y, eventTime });
    while (dragSamples.size() > 2 && eventTime - dragSamples.front().t > 0.09)
        dragSamples.erase (dragSamples.begin());

    if (dragMode == 1)
    {
        if (holdState != 1)
        {
            if (std::hypot (x - pressX, y - pressY) <= dragThreshold)
                return;
            holdState = 1;
        }
        dragGrabbedEchoes (x, y);
    }
    else if (dragMode == 3 && (holdState == 0 || holdState == 3))
    {
        dragBand (x, y);
    }
}

void EchoScene::dragGrabbedEchoes (double x, double y)
{
    const int h = dragIndex;
    if (h < 0 || h >= numEchoes)
        return;
    if (grabbedOnMove[(size_t) h])
    {
        dragEchoOnMove (h, x, y);
    }
    else
    {
        echoes[(size_t) h].x = echoXToPosition (x - grabOffsetX);
        echoes[(size_t) h].height = echoYToLevel (y - grabOffsetY);
        writeEchoParams (h);
    }
    if (! groupDrag)
        return;
    for (int j = 0; j < numEchoes; ++j)
    {
        const auto k = (size_t) j;
        if (j == h || ! selected[k] || ! isEchoLive (j))
            continue;
        if (grabbedOnMove[k])
        {
            dragEchoOnMove (j, x, y);
            continue;
        }
        echoes[k].x = std::clamp (EchoFieldGeometry::placeAt (x - pressX + dragStartX[k]), 0.0, 1.0);
        echoes[k].height = std::clamp (EchoFieldGeometry::heightAt (y - pressY + dragStartY[k]), 0.02, 1.0);
        writeEchoParams (j);
    }
}

void EchoScene::dragEchoOnMove (int j, double x, double y)
{
    const auto k = (size_t) j;
    liveX[k] = std::clamp (EchoFieldGeometry::placeAt (x - pressX + dragStartX[k]), 0.0, 1.0);
    liveHeight[k] = std::clamp (EchoFieldGeometry::heightAt (y - pressY + dragStartY[k]), 0.02, 1.0);
    const auto& p = parameters().echoes[k];
    writeParameter (p.focus, liveX[k]);
    writeParameter (p.db, echoes[k].flipped ? -liveHeight[k] : liveHeight[k]);
    postReposition (j, liveX[k], liveHeight[k]);
}

void EchoScene::dragBand (double x, double y)
{
    if (! bandActive && std::hypot (x - pressX, y - pressY) <= bandThreshold)
        return;
    holdState = 3;
    bandActive = true;
    bandEndX = x;
    bandEndY = y;
    const double left = std::min (bandStartX, bandEndX), right = std::max (bandStartX, bandEndX);
    const double top = std::min (bandStartY, bandEndY), bottom = std::max (bandStartY, bandEndY);
    for (int i = 0; i < numEchoes; ++i)
    {
        if (! isEchoLive (i))
            continue;
        const double sx = EchoFieldGeometry::cellX (echoes[(size_t) i].x),
                     sy = EchoFieldGeometry::cellY (echoes[(size_t) i].height);
        const bool inside = (sx >= left && sx <= right && sy >= top && sy <= bottom)
            || (bandAdditive && selectedBeforeBand[(size_t) i]);
        setEchoSelected (i, inside);
    }
}

//==============================================================================
// Release

void EchoScene::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == 1)
        releaseEchoes();
    grabbedOnMove.fill (false);
    bandActive = false;
    resetDragRecord();
    dragSamples.clear();
    pressGestures.reset(); // the press's gestures end with it
}

void EchoScene::releaseEchoes()
{
    // The pointer's velocity over its last samples, when the pointer was still moving at release.
    double vx = 0.0, vy = 0.0;
    if (dragSamples.size() >= 2)
    {
        const DragSample& oldest = dragSamples.front();
        const DragSample& newest = dragSamples.back();
        if (eventTime - newest.t < 0.06 && newest.t > oldest.t)
        {
            vx = std::clamp ((newest.x - oldest.x) / (newest.t - oldest.t), -maxThrowSpeed, maxThrowSpeed);
            vy = std::clamp ((newest.y - oldest.y) / (newest.t - oldest.t), -maxThrowSpeed, maxThrowSpeed);
        }
    }
    const bool moved = holdState == 1;
    const bool thrown = moved && std::hypot (vx, vy) > throwMinSpeed;
    const double gx = vx / EchoFieldGeometry::width,
                 gy = -vy / EchoFieldGeometry::height; // field units per second, up positive

    MachineProcessor& h = heard();
    for (int j = 0; j < numEchoes; ++j)
    {
        const auto k = (size_t) j;
        if (j != dragIndex && ! (groupDrag && selected[k] && isEchoLive (j)))
            continue;
        echoDubLevel[k] = 0.0;
        h.setObjectGesture (j, 0, 0.0f);
        if (grabbedOnMove[k])
        {
            // It keeps its move where the reposition events left it, unless it was thrown.
            grabbedOnMove[k] = false;
            if (thrown)
                postThrowIfLive (j, gx, gy);
        }
        else if (moved)
        {
            postThrowIfLive (j, gx, gy);
        }
        else
        {
            postThrowIfLive (j, 0.0, 0.0);
        }
    }
    if (thrown)
        editor.getScreen().showToast (groupDrag ? "SQUAD THROWN" : "THROWN");
}

//==============================================================================
// Wheel: the band of the echo under the pointer

bool EchoScene::mouseWheelMove (double x, double y, double delta, bool fine)
{
    const int h = echoAt (x, y);
    if (h < 0 || h >= numEchoes)
        return false;
    EchoPose& pose = echoes[(size_t) h];
    pose.width = std::clamp (pose.width + delta * (fine ? 0.02 : 0.1), 0.0, 1.0);
    writeParameter (parameters().echoes[(size_t) h].width, pose.width);
    const double octaves = pose.width * 9.0 + 1.0;
    editor.getScreen().showToast (octaves > 9.5 ? juce::String ("BAND: FULL RANGE")
                                                : "BAND: " + juce::String (octaves, 1) + " OCT");
    return true;
}

//==============================================================================
// Cancelling

void EchoScene::cancelGestures()
{
    MachineProcessor& h = heard();
    for (int i = 0; i < numEchoes; ++i)
        if (echoDubLevel[(size_t) i] != 0.0)
        {
            echoDubLevel[(size_t) i] = 0.0;
            h.setObjectGesture (i, 0, 0.0f);
        }
    if (dubGestureOpen)
        setDubThrow (0.0, 0.1);
    dubThrowLevel = 0.0;

    resetDragRecord();
    bandActive = false;
    dragSamples.clear();
    pressGestures.reset();
    menuCycleBackwards = false;
    grabbedOnMove.fill (false);
    demoActiveStep.fill (nullptr);
}
} // namespace kesh
