// The echo scene's per-frame update: the echoes' poses from the host or the motion, the object menu's
// validity, the hand-over of resting echoes, the hold, the dub levels, screen velocities and wall
// bounces, hits, the engine voices' traces, respawn timing and the input level with its transients.

#include "scenes/EchoFieldGeometry.h"
#include "scenes/EchoScene.h"

#include "echo/EchoEngine.h"
#include "editor/MachineEditor.h"
#include "editor/MachineMenu.h"
#include "machine/MachineProcessor.h"
#include "scenes/SceneParameters.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
/** One smoothing step of a 0..1 level towards its target; a level falling to 0 lands there exactly. */
double smoothLevel (double level, double target, double rate)
{
    level += rate * (target - level);
    if (target == 0.0 && level < 0.004)
        level = 0.0;
    return level;
}
} // namespace

void EchoScene::syncFromHost()
{
    // The steps run in this order every frame: each reads what the ones before it wrote.
    const double now = editor.nowSeconds();
    syncPoses (now);
    watchObjectMenu();
    handOverRestingEchoes();
    if (dragMode != 0)
        eventTime = editor.nowSeconds(); // a gesture under way lives in the present
    smoothDubThrow();
    smoothEchoDubLevels();
    trackScreenMotion();
    takeHits (now);
    followVoices (now);
    voiceSerialsPrimed = true; // from now on a new serial is a new pass
    measureInput();
    detectTransient (now);
}

//==============================================================================
// Poses: from the host's parameters, or from the motion simulation while it drives the echo.

void EchoScene::syncPoses (double now)
{
    MachineProcessor& h = heard();
    const MotionPublished& published = h.getPublishedMotion();
    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        EchoPose& pose = echoes[k];
        const ObjectLifeState life = getObjectLifeState (h, i);
        if (! (pose.height > 0.0) || life.exploded)
            selected[k] = false;
        if (isGrabbed (i) && ! grabbedOnMove[k])
            continue; // the gesture owns this pose

        const auto& motion = published.objects[i];
        const bool driven = (motion.flags.load (std::memory_order_relaxed) & MotionPublished::simulatedFlag) != 0;
        const auto& parameter = parameters().echoes[k];
        const double db = plainValue (parameter.db);
        auto* sourceParameter = parameter.source;
        const double focus = unsnappedPlainValue (parameter.focus);
        pose.width = plainValue (parameter.width);
        pose.flipped = db < 0.0;

        int panKind = (int) std::lround (plainValue (sourceParameter));
        panKind = std::clamp (panKind, 0, 2);
        if (panKind == 2 && db != 0.0)
        {
            // An echo never keeps pan kind 2: an automatic correction, not a user's change, so no gesture.
            panKind = 0;
            if (sourceParameter != nullptr)
                sourceParameter->setValueNotifyingHost (sourceParameter->convertTo0to1 (0.0f));
        }
        pose.panKind = panKind;

        if (db != 0.0 && life.exploded)
        {
            followsMotion[k] = false;
            pose.x = focus;
            pose.height = std::abs (db);
            continue;
        }
        if (driven && db != 0.0)
        {
            followsMotion[k] = true;
            pose.x = motion.shownX.load (std::memory_order_relaxed);
            pose.height = std::abs (motion.shownLevel.load (std::memory_order_relaxed));
        }
        else
        {
            if (! driven && now - motionPostTime[k] > 0.3)
                followsMotion[k] = false;
            pose.x = focus;
            pose.height = std::abs (db);
        }
        if (db == 0.0)
            pose.height = 0.0;

        if (! grabbedOnMove[k])
        {
            if (driven && db != 0.0)
            {
                liveX[k] = motion.x.load (std::memory_order_relaxed);
                liveHeight[k] = motion.level.load (std::memory_order_relaxed);
            }
            else
            {
                liveX[k] = focus;
                liveHeight[k] = std::abs (db);
            }
        }
    }
}

//==============================================================================
// The object menu: a menu this scene opened closes on the frame after the mission changed (another
// mission, a new name, the demonstration) or an echo it acts on went away.

void EchoScene::watchObjectMenu()
{
    if (auto* menu = openObjectMenu(); menu != nullptr && menu->isVisible() && objectMenuIsStale())
        menu->cancel();
}

//==============================================================================
// Hand-over of resting echoes to the motion simulation, and the press-and-hold. Not while the
// demonstration runs: it drives the echoes itself.

void EchoScene::handOverRestingEchoes()
{
    if (processor.isDemoRunning())
        return;
    const MotionEngine& motion = heard().getMotion();
    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        if (! isEchoLive (i) || followsMotion[k] || isGrabbed (i) || editor.nowSeconds() - motionPostTime[k] <= 0.5)
            continue;
        // Post again only once the last event for this echo was taken: while the audio thread does not
        // drain the ring (a stopped host), repeated hand-overs would fill it and crowd out the user's.
        // An echo moved meanwhile is posted again, so that the newest place is the one taken.
        const PostedMotion& posted = motionPosted[k];
        const bool waiting = motionPostRing == &motion && posted.number != 0 && motion.consumedCount() < posted.number;
        const bool moved = posted.x != echoes[k].x || posted.height != echoes[k].height;
        if (! waiting || moved)
            postThrow (i, 0.0, 0.0);
    }
    if (holdState == 0 && dragMode != 0 && eventTime - pressTime > 0.2 && editor.nowSeconds() - pressTime > 0.2)
        holdState = 2;
}

//==============================================================================
// The dub throw of a press held on the empty field, and the dub level of held echoes.

void EchoScene::smoothDubThrow()
{
    const bool held = dragMode == 3 && holdState == 2;
    const double target = held ? 1.0 : 0.0;
    const double rate = held ? 0.22 : 0.1;
    dubThrowLevel = smoothLevel (dubThrowLevel, target, rate);
    setDubThrow (dubThrowLevel, rate);
}

void EchoScene::smoothEchoDubLevels()
{
    MachineProcessor& h = heard();
    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        const bool held = isGrabbed (i) && holdState == 2;
        const double level = smoothLevel (echoDubLevel[k], held ? 1.0 : 0.0, held ? 0.22 : 0.1);
        if (level != echoDubLevel[k])
        {
            echoDubLevel[k] = level;
            h.setObjectGesture (i, 0, (float) level);
        }
    }
}

//==============================================================================
// Screen velocities (cells per second at the nominal 30 frames per second, whatever the frame time)
// and the sparks of a flying echo that turns at a wall.

void EchoScene::trackScreenMotion()
{
    for (int i = 0; i < numEchoes; ++i)
    {
        const auto k = (size_t) i;
        if (! isEchoLive (i))
        {
            prevScreenValid[k] = false;
            continue;
        }
        const double sx = EchoFieldGeometry::cellX (echoes[k].x);
        const double sy = EchoFieldGeometry::cellY (echoes[k].height);
        if (prevScreenValid[k])
        {
            const double vx = (sx - prevScreenX[k]) * 30.0;
            const double vy = (sy - prevScreenY[k]) * 30.0;
            if (followsMotion[k])
            {
                if ((sx <= 27.5 || sx >= 236.5) && vx * screenVelX[k] < 0.0)
                    addSparks (sx < 128.0 ? sx - 8.0 : sx + 8.0, sy, std::abs (screenVelX[k]) / 400.0);
                if ((sy <= 32.5 || sy >= 155.5) && vy * screenVelY[k] < 0.0)
                    addSparks (sx, sy < 90.0 ? sy - 8.0 : sy + 8.0, std::abs (screenVelY[k]) / 400.0);
            }
            screenVelX[k] = vx;
            screenVelY[k] = vy;
        }
        prevScreenX[k] = sx;
        prevScreenY[k] = sy;
        prevScreenValid[k] = true;
    }
}

//==============================================================================
// Hits: each collision the motion reports marks the two echoes nearest to it.

void EchoScene::takeHits (double now)
{
    MachineProcessor& h = heard();
    const MotionPublished& published = h.getPublishedMotion();
    const auto counter = (uint32_t) published.sparkCounter.load (std::memory_order_acquire);
    // Unsigned, so that a counter that went back (another processor heard) counts as far ahead.
    auto seen = (uint32_t) hitSeen;
    if (counter - seen > 8u)
        seen = counter - 8u;

    for (; seen != counter; ++seen)
    {
        const auto slot = (size_t) (seen & 7u);
        const double px = EchoFieldGeometry::cellX (published.sparkX[slot].load (std::memory_order_relaxed));
        const double py = EchoFieldGeometry::cellY (published.sparkLevel[slot].load (std::memory_order_relaxed));
        int nearest = -1, second = -1;
        double nearestDistance = 1.0e9, secondDistance = 1.0e9;
        for (int i = 0; i < numEchoes; ++i)
        {
            const auto k = (size_t) i;
            if (! (echoes[k].height > 0.0))
                continue;
            const bool exploded = getObjectLifeState (h, i).exploded;
            const double ex = exploded ? prevScreenX[k] : EchoFieldGeometry::cellX (echoes[k].x);
            const double ey = exploded ? prevScreenY[k] : EchoFieldGeometry::cellY (echoes[k].height);
            const double d = std::hypot (ex - px, ey - py);
            if (d < nearestDistance)
            {
                second = nearest;
                secondDistance = nearestDistance;
                nearest = i;
                nearestDistance = d;
            }
            else if (d < secondDistance)
            {
                second = i;
                secondDistance = d;
            }
        }
        for (int i : { nearest, second })
            if (i >= 0)
            {
                hitX[(size_t) i] = px;
                hitY[(size_t) i] = py;
                hitTime[(size_t) i] = now;
            }
    }
    hitSeen = (int) seen;
}

//==============================================================================
// The engine's voices: a new pass starts a trace; the trace follows the pass; respawn timing.

void EchoScene::followVoices (double now)
{
    MachineProcessor& h = heard();
    const double bpm = std::max (20.0, h.getLastTempo());
    const double beat = h.getPublishedMotion().songPosition.load (std::memory_order_relaxed);
    const auto* engine = dynamic_cast<const echo::EchoEngine*> (&h.getEngine());

    for (int v = 0; v < numEchoes; ++v)
    {
        const auto k = (size_t) v;
        // Another engine has no voices to show: they read as inactive. A record that could not be read
        // whole (the audio thread stopped in the middle of writing it) leaves the trace as it was.
        echo::VoiceGlitchSnapshot voice;
        const bool fresh = engine == nullptr || engine->readVoiceGlitchState (v, voice);

        const ObjectLifeState life = getObjectLifeState (h, v);
        const bool present = life.exists && ! life.exploded;

        if (fresh)
        {
            EchoTrace& trace = traces[k];
            if (! voiceSerialsPrimed)
            {
                voiceSerial[k] = voice.explosionCount;
            }
            else if (voice.explosionCount != voiceSerial[k])
            {
                voiceSerial[k] = voice.explosionCount;
                trace = EchoTrace {};
                trace.active = true;
                trace.serial = voice.explosionCount;
                trace.type = std::clamp ((int) voice.glitchMode, 0, 3);
                trace.level = std::clamp (voice.glitchStrength, 0.0f, 1.0f);
                trace.startX = prevScreenX[k];
                trace.startY = prevScreenY[k];
                trace.backX = trace.startX - 0.06 * screenVelX[k];
                trace.backY = trace.startY - 0.06 * screenVelY[k];
                const bool recentHit =
                    now - hitTime[k] < 0.5 && std::hypot (hitX[k] - trace.startX, hitY[k] - trace.startY) < 24.0;
                trace.originX = recentHit ? hitX[k] : trace.startX;
                trace.originY = recentHit ? hitY[k] : trace.startY;
                if (trace.type == 2) // a CLOCK pass starts on the 3-cell grid
                {
                    trace.startX = std::round (trace.startX / 3.0) * 3.0;
                    trace.startY = std::round (trace.startY / 3.0) * 3.0;
                }
                trace.birthTime = now;
                trace.progress = voice.progress;
                trace.sounding = true;
                if (dragMode == 1 && dragIndex == v)
                    resetDragRecord(); // the held echo has gone
                appearTime[k] = -1.0;
                respawnIn[k] = -1.0;
                pulses.erase (
                    std::remove_if (pulses.begin(), pulses.end(), [v] (const EchoPulse& p) { return p.echo == v; }),
                    pulses.end());
            }

            if (trace.active)
            {
                const bool over = voice.exploded || ! voice.glitchActive;
                trace.progress = over ? 1.0f : voice.progress;
                if ((! voice.bursting || ! voice.glitchActive) && trace.endTime < 0.0)
                    trace.endTime = now;
                trace.sounding = voice.bursting && voice.glitchActive;
                if (voice.stutterCount != trace.repeatCount && voice.stutterCount != 0)
                {
                    if (trace.repeatTime >= 0.0)
                        trace.repeatInterval =
                            (now - trace.repeatTime) / std::max (1, voice.stutterCount - trace.repeatCount);
                    trace.repeatCount = voice.stutterCount;
                    trace.repeatLevel = voice.stutterAmp;
                    trace.repeatTime = now;
                }
                if (over && now - trace.birthTime >= 0.07)
                    trace.active = false; // every trace shows for at least 0.07 s
            }
        }

        if (life.respawnPending)
        {
            respawnIn[k] = std::max (0.0, (life.respawnBeat - beat) * 60.0 / bpm);
        }
        else
        {
            if (present && respawnIn[k] >= 0.0)
            {
                // It was waiting and is back: its drop-in is already over, only the landing shows.
                appearTime[k] = now - 0.32;
                prevScreenValid[k] = false;
            }
            respawnIn[k] = -1.0;
        }
    }
}

//==============================================================================
// The input level: the RMS of the latest 1024 scope samples.

void EchoScene::measureInput()
{
    const ScopeBuffer scope = processor.getScopeBuffer();
    int n = 0;
    if (scope.samples != nullptr && scope.writeIndex != nullptr && scope.size > 0)
    {
        const int mask = scope.size - 1;
        const int write = scope.writeIndex->load (std::memory_order_acquire);
        n = (write - scopeReadIndex) & mask;
        if (scope.totalWritten != nullptr)
        {
            // After a long frame more may have arrived than the ring holds: then the masked count says
            // nothing, and the whole ring (the newest samples) is what there is.
            const uint32_t total = scope.totalWritten->load (std::memory_order_acquire);
            if (total - scopeTotalSeen >= (uint32_t) scope.size)
                n = scope.size;
            scopeTotalSeen = total;
        }
        const int start = (write - n) & mask;
        for (int i = 0; i < n; ++i)
        {
            inputRing[(size_t) inputRingWrite] = scope.samples[(start + i) & mask].load (std::memory_order_relaxed);
            inputRingWrite = (inputRingWrite + 1) % inputRingSize;
        }
        scopeReadIndex = write;
    }
    if (n >= 1)
    {
        double sum = 0.0;
        for (float s : inputRing)
            sum += (double) s * s;
        inputLevel = std::sqrt (sum / inputRingSize);
    }
    else
    {
        inputLevel *= 0.8;
    }
}

//==============================================================================
// A transient of the input sends a pulse along every echo that is on, and a burst at the left
// edge of the field where the input enters; then the slow average follows the level.

void EchoScene::detectTransient (double now)
{
    if (! isFrozen() && inputLevel > 0.02 && inputLevel > 1.7 * inputLevelAverage && now - lastTransientTime > 0.09)
    {
        lastTransientTime = now;
        const double strength = std::min (3.5 * inputLevel, 1.0);
        if (isFieldEmpty())
            pulses.push_back ({ ghostEcho, now, strength, 1, false });
        for (int i = 0; i < numEchoes; ++i)
        {
            if (! isEchoLive (i))
                continue;
            if (const auto* on = parameters().echoes[(size_t) i].on; on != nullptr && plainValue (on) < 0.5)
                continue;
            pulses.push_back ({ i, now, strength, 1, false });
        }
        ripples.push_back ({ 12.0, 94.0, 0.0, strength, false, -1 });
    }
    inputLevelAverage += (inputLevel > inputLevelAverage ? 0.15 : 0.04) * (inputLevel - inputLevelAverage);
}
} // namespace kesh
