// The echo scene: construction, the scene factory, the random numbers, the small operations of the
// scene interface and the supporting operations that the per-frame update uses.

#include "scenes/EchoScene.h"

#include "echo/EchoEngine.h"
#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "scenes/EchoSceneButtons.h"
#include "scenes/SceneParameters.h"

#include <cmath>

namespace kesh
{
EchoScene::EchoScene (MachineEditor& e, MachineProcessor& p)
    : editor (e), fileDrag (makeDesktopFileDrag()), processor (p), freshLayer ((size_t) layerCells, 0.0f),
      afterglowLayer ((size_t) layerCells, 0.0f), iceLayer ((size_t) layerCells, 0.0f),
      colorR ((size_t) layerCells, 0.0f), colorG ((size_t) layerCells, 0.0f), colorB ((size_t) layerCells, 0.0f),
      frameLayer ((size_t) layerCells, 0.0f), overlayLayer ((size_t) layerCells, 0.0f),
      inputRing ((size_t) inputRingSize, 0.0f)
{
    for (int k = 0; k < numEchoes; ++k)
    {
        ringPhase[(size_t) k] = 0.3 + 0.79 * k;
        motionPostTime[(size_t) k] = -1.0e9;
        hitTime[(size_t) k] = -1.0e9;
        appearTime[(size_t) k] = -1.0;
        respawnIn[(size_t) k] = -1.0;
        demoTarget[(size_t) k] = -1;
    }

    // Only samples written from now on count for the input level.
    const ScopeBuffer scope = processor.getScopeBuffer();
    if (scope.writeIndex != nullptr)
        scopeReadIndex = scope.writeIndex->load (std::memory_order_acquire);
    if (scope.totalWritten != nullptr)
        scopeTotalSeen = scope.totalWritten->load (std::memory_order_acquire);

    syncFromHost();
}

EchoScene::~EchoScene()
{
    // A window closed in the middle of a press must not leave "dubthrow" up with its gesture open
    // (undo would then never commit by itself) or an echo dubbing.
    cancelGestures();
}

std::unique_ptr<MachineScene> makeEchoScene (MachineEditor& editor, MachineProcessor& processor)
{
    return std::make_unique<EchoScene> (editor, processor);
}

const char* flipModeName (int type)
{
    if (type == 1)
        return "DENSE";
    if (type >= 3)
        return "FIFTH";
    return "REVERSE";
}

double EchoScene::nextRandom()
{
    uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngState = x;
    return (double) (x & 0xFFFFFFu) / 16777216.0;
}

//==============================================================================
// The scene interface

bool EchoScene::isInField (double x, double y) const
{
    return x >= 2.0 && x <= 254.0 && y >= 18.0 && y <= 170.0;
}

void EchoScene::setEventTime (double seconds)
{
    eventTime = seconds;
}

bool EchoScene::hasMovingObjects()
{
    const MachineProcessor& h = heard();
    const MotionPublished& published = h.getPublishedMotion();
    if (published.paused.load (std::memory_order_relaxed))
        return false;
    for (int i = 0; i < numEchoes; ++i)
    {
        const ObjectLifeState life = getObjectLifeState (h, i);
        if (echoes[(size_t) i].height > 0.0 && ! life.exploded
            && (published.objects[i].flags.load (std::memory_order_relaxed) & MotionPublished::movingFlag) != 0)
            return true;
    }
    return false;
}

std::vector<SceneButton> EchoScene::getSceneButtons()
{
    return makeEchoSceneButtons ((float) plainValue (parameters().duck));
}

//==============================================================================
// Supporting operations

MachineProcessor& EchoScene::heard() const
{
    return processor.heardProcessor();
}

bool EchoScene::isEchoLive (int i) const
{
    return i >= 0 && i < numEchoes && echoes[(size_t) i].height > 0.0 && ! getObjectLifeState (heard(), i).exploded;
}

bool EchoScene::isGrabbed (int i) const
{
    if (dragMode != 1 || i < 0 || i >= numEchoes)
        return false;
    return i == dragIndex || (groupDrag && selected[(size_t) i] && isEchoLive (i));
}

bool EchoScene::isExploded (int i) const
{
    return i >= 0 && i < numEchoes && getObjectLifeState (heard(), i).exploded;
}

bool EchoScene::isFrozen() const
{
    return plainValue (parameters().freeze) >= 0.5;
}

bool EchoScene::isFieldEmpty() const
{
    for (const auto& pose : echoes)
        if (pose.height > 0.0)
            return false;
    const auto* engine = dynamic_cast<const echo::EchoEngine*> (&heard().getEngine());
    return engine == nullptr || ! engine->hasExplosionLatched();
}

void EchoScene::postThrow (int i, double vx, double vy)
{
    if (i < 0 || i >= numEchoes)
        return;
    MotionEvent event;
    event.type = MotionEvent::throwObject;
    event.object = i;
    event.x = echoes[(size_t) i].x;
    event.level = echoes[(size_t) i].height;
    event.vx = vx;
    event.vy = vy;
    MotionEngine& motion = heard().getMotion();
    if (motionPostRing != &motion)
    {
        motionPosted.fill ({});
        motionPostRing = &motion;
    }
    // The ring's push count right after the push numbers this event: it has been taken once the
    // ring's consumer count reaches it. A dropped event (full ring) leaves nothing waiting.
    const bool queued = motion.pushMotionEvent (event);
    motionPosted[(size_t) i] = { queued ? motion.pushedCount() : 0, event.x, event.level };
    followsMotion[(size_t) i] = true;
    motionPostTime[(size_t) i] = editor.nowSeconds();
}

void EchoScene::setDubThrow (double level, double rate)
{
    (void) rate; // the smoothing rate of the update does not change what is written
    auto* p = parameters().dubThrow;
    if (p == nullptr)
        return;
    if (level == 0.0 && ! dubGestureOpen)
        return; // no dub throw of the field runs: the host's value stands
    const double current = plainValue (p);
    if (level == 0.0 && current == 0.0)
    {
        // Something else (the host's automation) already took it to 0: the gesture still ends here.
        p->endChangeGesture();
        dubGestureOpen = false;
        return;
    }
    if (std::abs (level - current) < 0.003 && level != 0.0)
        return;
    if (! dubGestureOpen)
    {
        p->beginChangeGesture();
        dubGestureOpen = true;
    }
    setPlainValue (*p, level);
    if (level == 0.0)
    {
        p->endChangeGesture();
        dubGestureOpen = false;
    }
}

juce::String EchoScene::currentMissionKey() const
{
    return processor.getMissionName() + "|" + processor.getMissionDisplayName();
}

const EchoScene::ParameterSet& EchoScene::parameters() const
{
    auto& tree = processor.getValueTreeState();
    if (parameterSet.tree != &tree)
    {
        parameterSet.tree = &tree;
        for (int i = 0; i < numEchoes; ++i)
        {
            auto& e = parameterSet.echoes[(size_t) i];
            e.focus = processor.getObjectParameter (i, "focus");
            e.width = processor.getObjectParameter (i, "width");
            e.db = processor.getObjectParameter (i, "db");
            e.source = processor.getObjectParameter (i, "source");
            e.on = processor.getObjectParameter (i, "on");
            e.moveDepth = processor.getObjectParameter (i, "movedepth");
            e.moveRate = processor.getObjectParameter (i, "moverate");
            e.moveSync = processor.getObjectParameter (i, "movesync");
            e.moveNote = processor.getObjectParameter (i, "movenote");
        }
        parameterSet.freeze = tree.getParameter ("freeze");
        parameterSet.dubThrow = tree.getParameter ("dubthrow");
        parameterSet.duck = tree.getParameter ("duck");
    }
    return parameterSet;
}

void EchoScene::writeParameter (juce::RangedAudioParameter* p, double plain)
{
    if (p == nullptr)
        return;
    if (! pressGestures)
    {
        setPlainValueInGesture (p, plain);
        return;
    }
    pressGestures->add ({ p });
    setPlainValue (*p, plain);
}

void EchoScene::resetDragRecord()
{
    dragMode = 0;
    holdState = 0;
    dragIndex = -1;
    pressX = pressY = 0.0;
    pressTime = 0.0;
    grabOffsetX = grabOffsetY = 0.0;
    groupDrag = false;
}
} // namespace kesh
