/*
 * Runs the object motion simulation on the audio thread and takes input from other threads.
 * Gestures arrive through a ring with one consumer, and producers take turns under a mutex.
 * Placements arrive as atomic values with a counter, and restored models through a mutex that the
 * audio thread only try-locks. Each block, processMotionBlock reads the transport, re-anchors if
 * needed and ticks the state to the block start with advanceTo, which resumes from checkpoints. It
 * then folds all changes into one baked copy of the model and installs it with setModel, which
 * resets the simulation. Sub-block helpers map samples to ticks, evaluate the objects at a tick,
 * publish the results into publishedBlock atomics and move the song position on.
 */
#include "machine/core/MotionEngine.h"

#include "machine/core/AudioThreadTryLock.h"

#include "machine/core/ObjectMoves.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
/** Clamp that also sends NaN to the low end, for values from outside the simulation. */
double clampSafe (double value, double low, double high)
{
    // NaN fails value >= low and so lands on low: clampSafe(NaN, 0.02, 1) gives 0.02, and
    // clampSafe(3, 0, 1) gives 1.
    return value >= low ? (value <= high ? value : high) : low;
}

double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

bool validObject (int object)
{
    return object >= 0 && object < motionObjectCount;
}
} // namespace

// The checkpoint store is sized to maxCheckpoints here; advanceTo, takeSnapshot and
// restoreSnapshot only index into it.
MotionEngine::MotionEngine() : checkpoints (maxCheckpoints)
{
    resetSimulation();
}

void MotionEngine::configure (const MotionConfig& config, bool exploding, CollisionGlitchEnd glitchEnd)
{
    motionConfig = config;
    // snapPositions has 32 entries, so a larger count is cut to 32 before the simulation reads it.
    motionConfig.snapCount = std::min (motionConfig.snapCount, 32u);
    explodingCollisions = exploding;
    collisionGlitchEnd = glitchEnd;
}

void MotionEngine::prepare (double sampleRate, bool firstPrepare)
{
    // A zero, negative or NaN rate keeps the previous rate, and the detector is then set from
    // whichever rate is in force.
    if (sampleRate > 0.0)
        core.sampleRate = sampleRate;
    core.detector.setSampleRate (core.sampleRate);
    // Only the first prepare wipes the detector, the kick envelopes and the simulation; a later
    // prepare keeps the motion running.
    if (firstPrepare)
    {
        core.detector.clear();
        std::fill (core.kickEnvelope, core.kickEnvelope + motionObjectCount, 0.0);
        resetSimulation();
    }
}

void MotionEngine::setModel (const MotionModel& model)
{
    core.current = model;
    // Installing any model also applies the wanted collide mode, which processMotionBlock holds
    // back while objects move.
    core.collideInForce = core.collideWanted;
    resetSimulation();
    // someKick lets runKickDetector skip all work when no driven object carries move kind 4.
    core.someKick = false;
    for (const auto& r : core.current.objects)
        core.someKick = core.someKick || (r.driven && r.moveKind == 4);
    // Marks the model for copying to outgoing at the end of a block.
    modelChanged = true;
}

void MotionEngine::resetSimulation()
{
    // Rebuilding the state drops every checkpoint and the last handed tick, so the next enterTick
    // collects no scene events across the reset.
    resetMotionState (core.state, core.current, motionConfig.moveVariant, explodingCollisions);
    core.lastHandedTick = noTick;
    core.checkpointCount = 0;
}

void MotionEngine::setMoveParameters (int object, double depth, double rate, double noteBeats, bool sync)
{
    if (! validObject (object))
        return;
    auto& p = core.moveParameters[object];
    // Kept inside the ranges the motion text accepts, so periods stay finite.
    p.depth = clampSafe (depth, 0.0, 1.0);
    p.rate = clampSafe (rate, 0.05, 20.0);
    p.noteBeats = clampSafe (noteBeats, 1.0 / 12.0, 24.0);
    p.sync = sync;
    // Step 9 of processMotionBlock applies the values and clears this flag.
    p.changed = true;
}

// ---------------------------------------------------------------------------------------------
// Message thread

bool MotionEngine::pushMotionEvent (const MotionEvent& event)
{
    // Producers (the interface, and a host changing programs from its own thread) take turns; the
    // audio thread, the only consumer, never touches this lock.
    const std::lock_guard<std::mutex> producer (producerMutex);
    // One slot always stays empty to tell full from empty: if write is one slot behind read, the
    // next index equals read and the event is refused.
    const int write = writeIndex.load (std::memory_order_relaxed);
    const int next = (write + 1) % ringSize;
    if (next == readIndex.load (std::memory_order_acquire))
        return false; // full: dropped before it is counted, so the skip threshold stays exact
    ring[write] = event;
    // pushed counts accepted events; handInModel records it so the audio thread can skip events
    // already contained in a handed-over model.
    pushed.fetch_add (1);
    // The release store makes the slot's contents visible before the consumer can see the new
    // write index.
    writeIndex.store (next, std::memory_order_release);
    return true;
}

void MotionEngine::discardPendingEvents()
{
    const std::lock_guard<std::mutex> producer (producerMutex);
    // Every waiting event is counted as consumed, so consumed stays level with pushed and the skip
    // threshold still matches.
    for (int read = readIndex.load (std::memory_order_relaxed); read != writeIndex.load (std::memory_order_acquire);)
    {
        read = (read + 1) % ringSize;
        readIndex.store (read, std::memory_order_release);
        consumed.fetch_add (1);
    }
}

void MotionEngine::setPlacement (int object, double x, double level, int sign)
{
    if (! validObject (object))
        return;
    auto& p = placements[object];
    p.x.store (x);
    p.level.store (level);
    p.sign.store (sign < 0 ? -1 : 1);
    // The counter is bumped after the values; the audio thread reads the three values only when
    // the counter differs from placementSeen.
    p.counter.fetch_add (1);
}

void MotionEngine::handInModel (const MotionModel& model)
{
    std::lock_guard<std::mutex> lock (modelMutex);
    incoming = model;
    // Events pushed up to now are already reflected in this model, so the audio thread skips them
    // once it takes the model over.
    incomingPushedCount = pushed.load();
    modelWaiting.store (true);
}

void MotionEngine::readModel (MotionModel& out)
{
    std::lock_guard<std::mutex> lock (modelMutex);
    // A model not yet taken by the audio thread wins over the last published one, so reading right
    // after a restore returns the restored model.
    out = modelWaiting.load() ? incoming : outgoing;
}

// ---------------------------------------------------------------------------------------------
// Audio thread: one block

int64_t MotionEngine::tickOf (double beats)
{
    // A tick is 1/128 beat, so 1.5 beats give tick 192 and -0.01 beats give -2. The epsilon keeps
    // a value that lands a hair below a whole tick, such as 191.9999999999, on that tick.
    const double t = std::floor (beats * 128.0 + 1e-9);
    constexpr double limit = 4.0e18; // far inside int64, far beyond any song
    // NaN fails both comparisons and maps to tick 0; very large magnitudes are held at plus or
    // minus 4e18.
    if (! (t > -limit))
        return std::isnan (t) ? 0 : static_cast<int64_t> (-limit);
    if (t > limit)
        return static_cast<int64_t> (limit);
    return static_cast<int64_t> (t);
}

bool MotionEngine::anyDriven (const MotionModel& model) const
{
    for (const auto& r : model.objects)
        if (r.driven)
            return true;
    return false;
}

bool MotionEngine::anyExploded() const
{
    return core.current.explodedMask != 0 || explodedMask() != 0;
}

void MotionEngine::processMotionBlock (const BlockTransport& transport,
                                       const MotionObjectInput inputs[motionObjectCount], int friction)
{
    auto& c = core;
    auto& m = c.current;

    // 1. Inputs and settings of this block.
    std::copy (inputs, inputs + motionObjectCount, c.inputs);
    // A budget below one means no limit; otherwise advanceTo counts this block's ticks down from
    // tickBudget.
    c.remainingBudget = tickBudget < 1 ? std::numeric_limits<int64_t>::max() : tickBudget;
    // Held to the three friction modes 0..2.
    c.frictionInForce = std::clamp (friction, 0, 2);
    // A tempo outside 1..2000 BPM, NaN included, keeps the previous tempo.
    if (transport.bpm > 1.0 && transport.bpm < 2000.0)
        c.tempo = transport.bpm;

    // 2. Bar grid for respawns.
    if (explodingCollisions)
    {
        if (transport.timeSignatureValid && transport.numerator > 0 && transport.denominator > 0)
            c.barLength = std::max (0.25, std::min (64.0, transport.numerator * 4.0 / transport.denominator));
        if (transport.barStartValid && transport.positionValid && std::isfinite (transport.barStartPpq)
            && std::isfinite (transport.ppqPosition) && (songLock || transport.playing))
        {
            // Without song lock the engine's position runs on its own, so the host's bar start is
            // shifted by the distance between the two positions.
            const double offset = songLock ? 0.0 : c.songPosition - transport.ppqPosition;
            // With bar 4 and no offset, a bar start of 10 gives phase 2 and -1 wraps to 3.
            // Rounding to a millionth, and folding a value within 1e-6 of the bar length to 0,
            // keep float noise from changing the phase each block.
            double phase = std::fmod (offset + transport.barStartPpq, c.barLength);
            if (phase < 0.0)
                phase += c.barLength;
            phase = std::round (phase * 1e6) / 1e6;
            if (std::fabs (phase - c.barLength) <= 1e-6)
                phase = 0.0;
            if (std::isfinite (phase))
                c.barPhase = phase;
        }
    }

    // 3. Model hand-over from the state restore; never waits for the lock.
    if (modelWaiting.load() && tryLockOnAudioThread (modelMutex))
    {
        // The flag is checked again because it was read before the lock was taken.
        if (modelWaiting.load())
        {
            const MotionModel copy = incoming;
            // Events pushed before this model was handed in are part of it; step 8 skips consumed
            // events up to this count.
            skipThreshold = incomingPushedCount;
            modelWaiting.store (false);
            unlockOnAudioThread (modelMutex);
            setModel (copy);
            // Signs follow the current inputs; an undriven object gets 0, which makes the tick
            // follow the input's sign.
            for (int i = 0; i < motionObjectCount; ++i)
                c.ownSign[i] = ! m.objects[i].driven ? 0 : (c.inputs[i].height < 0.0f ? -1 : 1);
        }
        else
            unlockOnAudioThread (modelMutex);
    }

    // 4. Anchoring to the host's song position.
    const bool playing = transport.positionValid && transport.playing && std::isfinite (transport.ppqPosition);
    if (songLock && playing)
    {
        c.songPosition = transport.ppqPosition;
        // A pending anchor is placed at the first playing block in which something is driven or,
        // with exploding collisions, lies exploded. A paused model shifts phaseOrigin by the same
        // distance as the anchor.
        if (m.anchorPending && (anyDriven (m) || (explodingCollisions && m.explodedMask != 0)))
        {
            if (m.paused)
                m.phaseOrigin += c.songPosition - m.anchorBeat;
            m.anchorBeat = c.songPosition;
            m.anchorPending = false;
            resetSimulation();
            modelChanged = true;
        }
    }
    else if (! songLock)
    {
        // If the position falls back before the anchor, the anchor moves with it: position 8 and
        // anchor 12 move the anchor to 8, shift phaseOrigin by -4 and restart the simulation.
        if ((anyDriven (m) || m.paused || m.explodedMask != 0) && m.anchorBeat > c.songPosition)
        {
            m.phaseOrigin += c.songPosition - m.anchorBeat;
            m.anchorBeat = c.songPosition;
            resetSimulation();
            modelChanged = true;
        }
    }
    c.followingHost = playing && songLock;

    // 5. Advance to the block's start.
    c.targetTick = m.paused ? 0 : tickOf (c.songPosition - m.anchorBeat);
    advanceTo (c.targetTick, false);

    // 6. Changes are collected on a working copy; the first change folds the motion so far into it.
    refreshShownBeforeChanges();
    MotionModel work = m;
    bool baked = false;
    bool changed = false;
    // Only the first call replaces the working copy with bakedModel, so later changes in the same
    // block build on the baked copy; every call marks the block as changed.
    auto bake = [&] {
        if (! baked)
        {
            work = bakedModel();
            baked = true;
        }
        changed = true;
    };

    // 7. Placements handed over by the parameter listeners.
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const int64_t counter = placements[i].counter.load();
        if (counter == c.placementSeen[i])
            continue;
        c.placementSeen[i] = counter;
        const auto& body = c.state.objects[i];
        // Only a driven object at rest takes a placement; any other change is marked as seen and
        // dropped.
        if (work.objects[i].driven && body.vx == 0.0 && body.vy == 0.0)
        {
            bake();
            MotionEvent e;
            e.type = MotionEvent::restPosition;
            e.object = i;
            e.x = placements[i].x.load();
            e.level = placements[i].level.load();
            e.sign = placements[i].sign.load();
            applyEvent (work, e);
        }
    }

    // 8. Gestures from the ring.
    for (int read = readIndex.load (std::memory_order_relaxed); read != writeIndex.load (std::memory_order_acquire);)
    {
        const MotionEvent e = ring[read];
        read = (read + 1) % ringSize;
        readIndex.store (read, std::memory_order_release);
        // Events are counted as they leave the ring; with a threshold of 10, events 1 to 10 are
        // dropped as already applied.
        if (consumed.fetch_add (1) + 1 <= skipThreshold)
            continue; // already part of a handed-over model
        bake();
        applyEvent (work, e);
    }

    // 9. Move parameters of objects that carry a move.
    for (int i = 0; i < motionObjectCount; ++i)
    {
        auto& p = c.moveParameters[i];
        if (! p.changed)
            continue;
        p.changed = false;
        const ObjectMotion& r = work.objects[i];
        if (! r.driven || r.moveKind == 0)
            continue;
        // Unchanged values cause no bake, so a repeated parameter report does not re-anchor the
        // model.
        if (r.moveDepth == p.depth && r.moveRate == p.rate && r.moveNoteBeats == p.noteBeats && r.moveSync == p.sync)
            continue;
        bake();
        const ObjectMotion previous = work.objects[i];
        auto& record = work.objects[i];
        // The phase comes from the previous settings at the working anchor, so the cycle carries
        // on from where it is. startMoveContinuously then glides from the shown position.
        record.movePhase = movePhase (work, previous, i, work.anchorBeat);
        record.moveDepth = p.depth;
        record.moveRate = p.rate;
        record.moveNoteBeats = p.noteBeats;
        record.moveSync = p.sync;
        startMoveContinuously (work, i, previous);
    }

    // 10. A tempo change re-anchors free-running parameter moves.
    for (const auto& r : work.objects)
        if (r.driven && r.moveKind != 0 && r.moveDepth >= 0.0 && work.tempo != c.tempo)
        {
            bake();
            break;
        }

    // 11. A new friction mode.
    if (! changed && anyDriven (work) && work.friction != c.frictionInForce)
        bake();

    // 12. A new collide mode.
    if (c.collideWanted != c.collideInForce)
    {
        // While anything moves, is paused or lies exploded, the change goes through a bake and
        // setModel; otherwise it applies at once.
        if (anyDriven (work) || work.paused || anyExploded())
            bake();
        else
            c.collideInForce = c.collideWanted;
    }

    // 13. A paused model resumes here.
    if (work.paused)
    {
        // Resuming re-anchors at the current position and moves phaseOrigin by the same distance.
        bake();
        work.paused = false;
        work.phaseOrigin += c.songPosition - work.anchorBeat;
        work.anchorBeat = c.songPosition;
    }

    // 14. Respawn grid, and installation of the changes.
    if (explodingCollisions && ! changed && (anyDriven (work) || anyExploded())
        && (c.respawnSetting != work.respawn || c.barLength != work.barBeats || c.barPhase != work.barPhase))
        bake();
    // All changes of the block go in with one setModel, which rebuilds the simulation from the
    // baked state.
    if (changed)
        installWorkingModel (work);

    // 15. Deleted objects forget their explosion.
    bool deletedExploded = false;
    const uint8_t explodedNow = explodedMask();
    // An input height of 0 marks a deleted object; if it is exploded in the simulation or in the
    // model, its record is cleared below.
    for (int i = 0; i < motionObjectCount; ++i)
        if (c.inputs[i].height == 0.0f && (((explodedNow >> i) & 1u) || ((m.explodedMask >> i) & 1u)))
            deletedExploded = true;
    if (deletedExploded)
    {
        // Bakes again from the model now installed, which may already hold this block's changes.
        work = m;
        baked = false;
        bake();
        for (int i = 0; i < motionObjectCount; ++i)
            if (c.inputs[i].height == 0.0f)
            {
                work.explodedMask &= ~(1u << i);
                if (explodingCollisions)
                    work.glitchEndMask &= ~(1u << i);
                work.objects[i] = ObjectMotion {};
            }
        installWorkingModel (work);
    }

    // 16. Publication of the model for the state writer.
    publishedBlock.paused.store (m.paused);
    // When the lock is busy, modelChanged stays set and a later block tries again.
    if (modelChanged && tryLockOnAudioThread (modelMutex))
    {
        outgoing = m;
        modelChanged = false;
        unlockOnAudioThread (modelMutex);
    }
}

void MotionEngine::installWorkingModel (MotionModel& work)
{
    // The settings in force overwrite whatever the events wrote, so the installed model matches
    // this block's friction and, with exploding collisions, its respawn grid.
    work.friction = core.frictionInForce;
    if (explodingCollisions)
    {
        work.respawn = core.respawnSetting;
        work.barBeats = core.barLength;
        work.barPhase = core.barPhase;
    }
    setModel (work);
}

MotionModel MotionEngine::bakedModel() const
{
    const auto& c = core;
    const MotionModel& m = c.current;
    MotionModel b = m;
    const bool variant = motionConfig.moveVariant;
    // The bodies hold positions worth copying only once a tick has run or the target has reached
    // the anchor.
    const bool ran = c.state.tick >= 1 || c.targetTick >= 0;
    const double position = c.songPosition;
    // Beats since the anchor; 0 while paused or before the anchor.
    const double elapsed = m.paused ? 0.0 : std::max (0.0, position - m.anchorBeat);

    bool glideRunning[motionObjectCount] = {};
    double shownDx[motionObjectCount] = {}, shownDy[motionObjectCount] = {};
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& old = m.objects[i];
        if (! old.driven)
            continue;
        ObjectMotion& r = b.objects[i];
        // A glide still running must carry over; with the move variant its shown offset is taken
        // here, before the anchor moves.
        glideRunning[i] = old.glideBeats > 0.0 && elapsed < old.glideBeats;
        if (glideRunning[i] && variant)
            moveOffsetWithGlide (m, i, position, true, shownDx[i], shownDy[i]);
        if (ran)
        {
            const auto& body = c.state.objects[i];
            r.x = body.x;
            r.level = body.level;
            r.vx = body.vx;
            r.vy = body.vy;
        }
        // A move that is not synced and has a depth of 0 or more takes its phase at the current
        // position, so re-anchoring does not make it jump.
        if (r.moveDepth >= 0.0 && ! r.moveSync)
            r.movePhase = movePhase (m, old, i, position);
        if (! glideRunning[i])
            r.glideX = r.glideY = r.glideBeats = 0.0;
        else if (! variant)
        {
            // Without the variant, the remaining glide is scaled by the fade at the elapsed beats
            // and shortened by them: 2 beats into a 3-beat glide leave 1 beat.
            const double fade = raisedCosineFade (elapsed, old.glideBeats);
            r.glideX = old.glideX * fade;
            r.glideY = old.glideY * fade;
            r.glideBeats = old.glideBeats - elapsed;
        }
    }

    const uint8_t exploded = explodedMask();
    if (explodingCollisions)
    {
        // With exploding collisions the simulation's explosions replace the model's and the glitch
        // ends are rebuilt; otherwise explosions only add up.
        b.explodedMask = exploded;
        b.glitchEndMask = 0;
    }
    else
        b.explodedMask |= exploded;
    const double newAnchor = m.paused ? m.anchorBeat : position;
    if (explodingCollisions)
        for (int i = 0; i < motionObjectCount; ++i)
            if (((exploded >> i) & 1u) && c.state.glitchEnd[i] > -motionNever)
            {
                // Glitch ends are relative to the anchor and are shifted to the new one: end 6 at
                // anchor 10 becomes 2 at anchor 14.
                b.glitchEndBeats[i] = c.state.glitchEnd[i] + m.anchorBeat - newAnchor;
                b.glitchEndMask |= 1u << i;
            }
    b.anchorBeat = newAnchor;
    b.tempo = c.tempo;
    // Unless the host is being followed, the baked model keeps its anchor pending for the
    // song-lock branch to place.
    b.anchorPending = ! c.followingHost;

    if (variant)
        for (int i = 0; i < motionObjectCount; ++i)
            if (glideRunning[i])
            {
                // Re-derive the glide so that the shown position does not change.
                ObjectMotion& r = b.objects[i];
                double dx, dy;
                moveOffset (b, r, i, b.anchorBeat, dx, dy);
                // A shown offset of 0.3 and a fresh move offset of 0.1 at the new anchor leave a
                // glide of 0.2 to fade out.
                r.glideX = shownDx[i] - dx;
                r.glideY = shownDy[i] - dy;
                r.glideBeats = m.objects[i].glideBeats - elapsed;
            }
    return b;
}

void MotionEngine::applyEvent (MotionModel& work, const MotionEvent& e)
{
    auto& c = core;
    // clearAll resets every object and the model's explosions whatever object index it carries.
    if (e.type == MotionEvent::clearAll)
    {
        for (auto& r : work.objects)
            r = ObjectMotion {};
        work.explodedMask = 0;
        return;
    }
    if (! validObject (e.object))
        return;
    const int i = e.object;
    ObjectMotion& r = work.objects[i];
    const float height = c.inputs[i].height;

    switch (e.type)
    {
        case MotionEvent::placeObject:
            // A placed object becomes undriven; its explosion is cleared here only without
            // exploding collisions.
            r = ObjectMotion {};
            if (! explodingCollisions)
                work.explodedMask &= ~(1u << i);
            break;

        case MotionEvent::throwObject:
        {
            if (explodingCollisions)
            {
                work.explodedMask &= ~(1u << i);
                work.glitchEndMask &= ~(1u << i);
            }
            // A thrown object becomes driven with no move and takes its sign from the current
            // input height.
            r.driven = true;
            r.x = clampSafe (e.x, 0.0, 1.0);
            r.level = clampSafe (e.level, 0.02, 1.0);
            r.moveKind = 0;
            r.glideX = r.glideY = r.glideBeats = 0.0;
            c.ownSign[i] = height < 0.0f ? -1 : 1;
            // Velocities arrive per second and are stored per beat: at 120 BPM g is 2, so 0.6
            // widths per second become 0.3 per beat.
            const double g = work.tempo / 60.0;
            r.vx = finiteOr (e.vx, 0.0) / g;
            r.vy = finiteOr (e.vy, 0.0) / g;
            const bool custom = motionConfig.customPhysics;
            const double maxX = (custom && motionConfig.maxSpeedX > 0.0 ? motionConfig.maxSpeedX : 1.2) / g;
            const double maxY = (custom && motionConfig.maxSpeedY > 0.0 ? motionConfig.maxSpeedY : 1.2) / g;
            // The combined speed against both limits is held at 1: vx at 1.5 times its limit with
            // vy 0 gives s 1.5, and vx is cut to the limit.
            const double s = std::hypot (r.vx / maxX, r.vy / maxY);
            if (s > 1.0)
            {
                r.vx /= s;
                r.vy /= s;
            }
            break;
        }

        case MotionEvent::giveMove:
        {
            // A move for an undriven object with no input is ignored; an undriven object with an
            // input starts at rest at its input position.
            if (! r.driven && height == 0.0f)
                break;
            const ObjectMotion previous = r;
            if (! r.driven)
            {
                r.driven = true;
                r.x = clampSafe (c.inputs[i].x, 0.0, 1.0);
                r.level = clampSafe (std::fabs (height), 0.02, 1.0);
                r.vx = r.vy = 0.0;
                c.ownSign[i] = height < 0.0f ? -1 : 1;
            }
            r.moveKind = std::clamp (e.moveKind, 0, 4);
            r.moveLength = std::clamp (e.moveLength, 0, 7);
            r.moveAmount = std::clamp (e.moveAmount, 0, 2);
            // An object exploded in the model or in the simulation takes the move without gliding
            // from its shown position.
            const bool exploded = ((work.explodedMask >> i) & 1u) || ((explodedMask() >> i) & 1u);
            if (! exploded)
                startMoveContinuously (work, i, previous);
            c.someKick = c.someKick || r.moveKind == 4;
            break;
        }

        case MotionEvent::restPosition:
            // Only a driven object at rest accepts a rest position.
            if (r.driven && r.vx == 0.0 && r.vy == 0.0)
            {
                r.x = clampSafe (e.x, 0.0, 1.0);
                r.level = clampSafe (e.level, 0.02, 1.0);
                c.ownSign[i] = e.sign < 0 ? -1 : 1;
            }
            break;

        default: break;
    }
}

void MotionEngine::refreshShownBeforeChanges()
{
    auto& c = core;
    const MotionModel& m = c.current;
    // The evaluated values are used only when the last handed tick is the target tick or the one
    // before it.
    const bool recent =
        c.lastHandedTick != noTick && (c.targetTick == c.lastHandedTick || c.targetTick == c.lastHandedTick + 1);
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        double x, level;
        if (! r.driven)
        {
            x = clampSafe (c.inputs[i].x, 0.0, 1.0);
            level = clampSafe (std::fabs (c.inputs[i].height), 0.02, 1.0);
        }
        else if (recent)
        {
            x = c.evaluated[i].xValue;
            level = c.evaluated[i].baseLevel;
        }
        else if (c.targetTick < 0)
        {
            // Before the anchor nothing has been simulated, so the shown spot is the move offset
            // with its glide at the song position.
            double dx, dy;
            moveOffsetWithGlide (m, i, c.songPosition, motionConfig.moveVariant, dx, dy);
            x = r.x + dx;
            level = r.level + dy;
        }
        else
        {
            x = c.state.shownX[i];
            level = c.state.shownLevel[i];
        }
        c.shownBeforeX[i] = x;
        c.shownBeforeLevel[i] = level;
        // For a kick move the envelope's lift is added, so a new move can start from the lifted
        // level.
        c.shownBeforeKickLevel[i] =
            r.driven && r.moveKind == 4 ? level + kickAmount (r, motionConfig.moveVariant) * c.kickEnvelope[i] : level;
    }
}

void MotionEngine::startMoveContinuously (MotionModel& work, int i, const ObjectMotion& previous)
{
    auto& c = core;
    ObjectMotion& r = work.objects[i];
    const bool variant = motionConfig.moveVariant;
    const double shownX = c.shownBeforeX[i];
    const double shownLevel = c.shownBeforeLevel[i];
    const double kickLevel = c.shownBeforeKickLevel[i];

    if (previous.driven && previous.moveKind == 4 && r.moveKind == 4)
    {
        // The lift stays where it is: the envelope takes up the change of amount.
        const double oldAmount = kickAmount (previous, variant);
        const double newAmount = kickAmount (r, variant);
        // Keeps amount times envelope constant: envelope 0.5 with amount 0.2 becomes 0.25 when the
        // amount goes to 0.4.
        const double scaled = newAmount > 0.0 ? c.kickEnvelope[i] * oldAmount / newAmount : 0.0;
        c.kickEnvelope[i] = std::isfinite (scaled) ? scaled : 0.0;
        if (variant)
        {
            double dx, dy;
            moveOffset (work, r, i, work.anchorBeat, dx, dy);
            r.glideX = shownX - (dx + r.x);
            r.glideY = shownLevel - (dy + r.level);
            setGlideLength (r, work.tempo);
        }
        return;
    }

    double dx, dy;
    moveOffset (work, r, i, work.anchorBeat, dx, dy);
    // Without the variant the base is placed so that base plus offset lands on the shown spot
    // within range; the glide then covers only what clamping cut off.
    if (! variant)
    {
        r.x = clampSafe (shownX - dx, 0.0, 1.0);
        r.level = clampSafe (shownLevel - dy, 0.02, 1.0);
    }
    r.glideX = shownX - dx - r.x;
    // The vertical glide also carries the kick lift, because the envelope is zeroed below.
    r.glideY = (kickLevel - shownLevel) + (shownLevel - dy - r.level);
    setGlideLength (r, work.tempo);
    c.kickEnvelope[i] = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Audio thread: ticking

BounceContext MotionEngine::bounceContext() const
{
    // The context points into this engine's current model, settings, inputs and signs; advanceTo
    // builds it just before ticking.
    BounceContext context;
    context.model = &core.current;
    context.config = &motionConfig;
    context.inputs = core.inputs;
    context.ownSign = core.ownSign;
    context.collideMode = core.collideInForce;
    context.explodingCollisions = explodingCollisions;
    context.collisionGlitchEnd = collisionGlitchEnd;
    return context;
}

bool MotionEngine::staticRest() const
{
    const auto& c = core;
    const MotionModel& m = c.current;
    // A pending respawn needs ticks to reach it, so the simulation cannot be skipped.
    if (explodingCollisions)
        for (double beat : c.state.respawnBeat)
            if (beat < 1e300)
                return false; // a respawn is pending
    if (motionConfig.customPhysics)
        return ! anyDriven (m);
    // Every driven object must be still, have no move or only a kick, and have finished its glide:
    // tick 256 is beat 2, past a 1.5-beat glide.
    const double elapsed = static_cast<double> (c.state.tick) / 128.0;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        if (! r.driven)
            continue;
        const auto& body = c.state.objects[i];
        if (body.vx != 0.0 || body.vy != 0.0)
            return false;
        if (r.moveKind != 0 && r.moveKind != 4)
            return false;
        const bool glideOver = r.glideBeats <= 0.0 || elapsed >= r.glideBeats || (r.glideX == 0.0 && r.glideY == 0.0);
        if (! glideOver)
            return false;
    }
    return true;
}

void MotionEngine::advanceTo (int64_t target, bool recordSparks)
{
    auto& c = core;
    c.budgetExhausted = false;
    bool exploded = false;
    if (explodingCollisions)
    {
        exploded = c.current.explodedMask != 0;
        for (double beat : c.state.explodeBeat)
            exploded = exploded || beat < 1e300;
    }
    // With nothing driven and no explosion present or pending, the state is left as it is.
    if (! anyDriven (c.current) && ! exploded)
        return;
    target = std::max<int64_t> (target, 0);

    if (target < c.state.tick)
    {
        // Going back restores the checkpoint with index target / checkpointInterval, capped at the
        // last one stored, or rebuilds the state from the start.
        if (c.checkpointCount > 0)
            c.state = checkpoints[static_cast<size_t> (
                std::min<int64_t> (c.checkpointCount - 1, target / checkpointInterval))];
        else
            resetSimulation();
    }
    else if (c.checkpointCount > 0)
    {
        // A jump forward over stored ticks also starts from the nearest stored state.
        const int64_t nearest = std::min<int64_t> (c.checkpointCount - 1, target / checkpointInterval);
        // A jump ahead loads a checkpoint only if it lies beyond the current tick; otherwise
        // ticking goes on from the current state.
        if (nearest * checkpointInterval > c.state.tick)
            c.state = checkpoints[static_cast<size_t> (nearest)];
    }

    const BounceContext context = bounceContext();
    TickSparks sparks;
    while (c.state.tick < target)
    {
        // Checkpoints are stored in order, each the first time its multiple of checkpointInterval
        // is reached with all earlier ones present, until maxCheckpoints are filled.
        if (c.state.tick % checkpointInterval == 0 && c.state.tick == int64_t (c.checkpointCount) * checkpointInterval
            && c.checkpointCount < maxCheckpoints)
            checkpoints[static_cast<size_t> (c.checkpointCount++)] = c.state;

        // At rest the remaining ticks change nothing but the tick, so the state jumps to the
        // target and the shown speeds are zeroed.
        if (staticRest())
        {
            c.state.tick = target;
            std::fill (c.state.shownVx, c.state.shownVx + motionObjectCount, 0.0);
            std::fill (c.state.shownVy, c.state.shownVy + motionObjectCount, 0.0);
            break;
        }
        // When the budget runs out the state stays behind; budgetExhausted makes effectiveTick
        // report the tick actually reached.
        if (c.remainingBudget < 1)
        {
            c.budgetExhausted = true;
            break;
        }
        --c.remainingBudget;
        ++c.ticksRun;
        // Sparks are kept only for the last two ticks before the target, so a long catch-up does
        // not show old collisions.
        runBounceTick (context, c.state, recordSparks && target - c.state.tick <= 2 ? &sparks : nullptr);
    }
    if (sparks.count > 0)
        publishSparks (sparks);
}

void MotionEngine::publishSparks (const TickSparks& sparks)
{
    // Each spark goes to the next of eight published slots by a running counter: a count of 11
    // publishes entries 3 to 10 from positions k & 7.
    const int first = std::max (0, sparks.count - 8);
    for (int k = first; k < sparks.count; ++k)
    {
        const int slot = publishedBlock.sparkCounter.load (std::memory_order_relaxed) & 7;
        publishedBlock.sparkX[slot].store (sparks.x[k & 7]);
        publishedBlock.sparkLevel[slot].store (sparks.level[k & 7]);
        publishedBlock.sparkCounter.fetch_add (1);
    }
}

bool MotionEngine::hasSimulatedObjects (const MotionObjectInput* inputs) const
{
    for (int i = 0; i < motionObjectCount; ++i)
        if ((core.current.objects[i].driven || ((core.current.explodedMask >> i) & 1u)) && inputs[i].height != 0.0f)
            return true;
    return false;
}

uint8_t MotionEngine::explodedMask() const
{
    // Ticks become beats at 128 per beat, so tick 384 is beat 3, and an object counts as exploded
    // from its explode beat on.
    const double beat = static_cast<double> (core.state.tick) / 128.0;
    uint8_t mask = 0;
    for (int i = 0; i < motionObjectCount; ++i)
        if (beat >= core.state.explodeBeat[i])
            mask = static_cast<uint8_t> (mask | (1u << i));
    return mask;
}

void MotionEngine::moveOffset (const MotionModel& model, const ObjectMotion& record, int object, double beat,
                               double& dx, double& dy) const
{
    kesh::moveOffset (model, record, object, beat, motionConfig.moveVariant, dx, dy);
}

// ---------------------------------------------------------------------------------------------
// Publishing

void MotionEngine::publishFromSimulation()
{
    const auto& c = core;
    const MotionModel& m = c.current;
    // With nothing simulated, the inputs are published as they are.
    if (! hasSimulatedObjects (c.inputs))
    {
        publishFromInputs (c.inputs);
        return;
    }
    const uint8_t exploded = explodedMask();
    int alive = 0, respawning = 0;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        const MotionObjectInput& in = c.inputs[i];
        auto& out = publishedBlock.objects[i];
        const auto& body = c.state.objects[i];
        const bool simulated = r.driven && in.height != 0.0f;
        const bool flying = body.vx != 0.0 || body.vy != 0.0;
        int flags = 0;
        if (simulated)
            flags = MotionPublished::simulatedFlag | (flying || r.moveKind != 0 ? MotionPublished::movingFlag : 0)
                | (flying ? MotionPublished::flyingFlag : 0);
        out.flags.store (flags);
        out.shownX.store (c.evaluated[i].x);
        out.shownLevel.store (c.evaluated[i].shownLevel);
        out.x.store (r.driven ? body.x : clampSafe (in.x, 0.0, 1.0));
        out.level.store (r.driven ? body.level : clampSafe (std::fabs (in.height), 0.02, 1.0));
        out.moveKind.store (r.driven ? r.moveKind : 0);
        out.moveLength.store (r.driven ? r.moveLength : 4);
        out.moveAmount.store (r.driven ? r.moveAmount : 1);
        const bool isExploded = (exploded >> i) & 1u;
        if (in.height != 0.0f && ! isExploded)
            alive |= 1 << i;
        // respawnBeat is relative to the anchor and is published as a song beat: 4 after an anchor
        // at 16 gives 20.
        if (isExploded && c.state.respawnBeat[i] < 1e300)
        {
            respawning |= 1 << i;
            out.respawnBeat.store (c.state.respawnBeat[i] + m.anchorBeat);
        }
    }
    publishedBlock.explodedMask.store (exploded);
    // The alive and respawn masks are published only with exploding collisions and are 0
    // otherwise.
    publishedBlock.aliveMask.store (explodingCollisions ? alive : 0);
    publishedBlock.respawnMask.store (explodingCollisions ? respawning : 0);
}

void MotionEngine::publishFromInputs (const MotionObjectInput* inputs)
{
    int alive = 0;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const MotionObjectInput& in = inputs[i];
        auto& out = publishedBlock.objects[i];
        out.flags.store (0);
        out.shownX.store (in.x);
        out.shownLevel.store (in.height);
        out.x.store (clampSafe (in.x, 0.0, 1.0));
        out.level.store (clampSafe (std::fabs (in.height), 0.02, 1.0));
        out.moveKind.store (0);
        out.moveLength.store (4);
        out.moveAmount.store (1);
        if (in.height != 0.0f)
            alive |= 1 << i;
    }
    publishedBlock.explodedMask.store (0);
    publishedBlock.aliveMask.store (explodingCollisions ? alive : 0);
    publishedBlock.respawnMask.store (0);
}

void MotionEngine::publishTransport()
{
    publishedBlock.songPosition.store (core.songPosition);
    publishedBlock.followingHost.store (core.followingHost);
    publishedBlock.barLength.store (explodingCollisions ? core.barLength : 4.0);
    publishedBlock.barPhase.store (explodingCollisions ? core.barPhase : 0.0);
}

// ---------------------------------------------------------------------------------------------
// Tick sub-blocks

int64_t MotionEngine::requestedTick (int sampleOffset) const
{
    const auto& c = core;
    if (c.current.paused)
        return 0;
    // u is beats per sample: at 120 BPM and 48000 Hz it is 1/24000, so sample offset 12000 adds
    // half a beat, or 64 ticks.
    const double u = c.tempo / 60.0 / c.sampleRate;
    return tickOf (sampleOffset * u + c.songPosition - c.current.anchorBeat);
}

int64_t MotionEngine::effectiveTick (int64_t requested) const
{
    return core.budgetExhausted ? core.state.tick : requested;
}

bool MotionEngine::enterTick (int64_t t, SceneEvent* events, int& eventCount)
{
    auto& c = core;
    eventCount = 0;
    // A repeated tick does nothing; scene events are collected only for a forward step of at most
    // eight ticks.
    if (t == c.lastHandedTick)
        return false;
    if (c.lastHandedTick != noTick && c.lastHandedTick < t && t - c.lastHandedTick <= 8)
        eventCount = collectSceneEvents (c.state, c.lastHandedTick, t, events);
    c.lastHandedTick = t;
    evaluateObjects (t);
    return true;
}

int MotionEngine::subBlockEnd (int64_t requested, int from, int n) const
{
    const auto& c = core;
    const double u = c.tempo / 60.0 / c.sampleRate;
    if (u > 0.0 && ! c.current.paused)
    {
        // z is the first sample at or after the start of tick requested + 1: with u at 1/24000 and
        // the tick 1/128 beat ahead, 187.5 rounds up to 188.
        const double z = std::ceil (
            (static_cast<double> (requested + 1) / 128.0 + c.current.anchorBeat - c.songPosition) / u - 1e-9);
        if (z < n)
            return std::max (static_cast<int> (std::max (z, static_cast<double> (from))), from + 1);
    }
    // When time does not run, the model is paused or the next tick lies past the block, the
    // sub-block runs to n.
    return n;
}

void MotionEngine::runKickDetector (const float* left, const float* right, int numSamples)
{
    auto& c = core;
    if (! c.someKick || c.current.paused)
        return;
    double decay[motionObjectCount];
    bool kick[motionObjectCount];
    const double M = c.current.tempo;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = c.current.objects[i];
        kick[i] = r.driven && r.moveKind == 4;
        decay[i] = 1.0;
        if (! kick[i])
            continue;
        double L;
        // The decay length in beats comes from the move-length table, from the note length when
        // synced, or from one period of the rate: 2 Hz at 120 BPM is 1 beat.
        if (r.moveDepth < 0.0)
            L = r.moveLength >= 0 && r.moveLength <= 6 ? moveLengthBeats[r.moveLength] : M * 2.5 / 60.0;
        else
            L = r.moveSync ? r.moveNoteBeats : M / (r.moveRate * 60.0);
        const double samples = L * 60.0 / M * c.sampleRate;
        // The envelope falls by e^-3 over that length; 1 beat at 120 BPM and 48000 Hz is 24000
        // samples.
        decay[i] = samples > 0.0 ? std::exp (-3.0 / samples) : 0.0;
        if (! std::isfinite (decay[i]))
            decay[i] = 0.0;
    }
    for (int n = 0; n < numSamples; ++n)
    {
        // The detector hears the mono mix, and each trigger sets every kick envelope back to 1.
        const bool trigger = c.detector.process ((static_cast<double> (left[n]) + right[n]) * 0.5);
        for (int i = 0; i < motionObjectCount; ++i)
            if (kick[i])
                c.kickEnvelope[i] = trigger ? 1.0 : c.kickEnvelope[i] * decay[i];
    }
}

void MotionEngine::evaluateObjects (int64_t t)
{
    auto& c = core;
    const MotionModel& m = c.current;
    const bool variant = motionConfig.moveVariant;
    const double b = static_cast<double> (t) / 128.0;
    const double A = m.anchorBeat;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        const MotionObjectInput& in = c.inputs[i];
        auto& e = c.evaluated[i];
        double x, level;
        if (r.driven)
        {
            // Before the anchor the position comes from the move function with the glide faded in;
            // from tick 0 on it comes from the simulation's shown values.
            if (t < 0)
            {
                double dx, dy;
                moveOffset (m, r, i, b + A, dx, dy);
                if (r.glideBeats > 0.0)
                {
                    const double h = raisedCosineFade (m.paused ? 0.0 : b, r.glideBeats);
                    if (variant)
                    {
                        double ax, ay;
                        moveOffset (m, r, i, A, ax, ay);
                        dx = (ax + r.glideX) * h + (1.0 - h) * dx;
                        dy = (ay + r.glideY) * h + (1.0 - h) * dy;
                    }
                    else
                    {
                        dx += h * r.glideX;
                        dy += h * r.glideY;
                    }
                }
                x = clampSafe (r.x + dx, 0.0, 1.0);
                level = clampSafe (r.level + dy, 0.02, 1.0);
            }
            else
            {
                x = c.state.shownX[i];
                level = c.state.shownLevel[i];
            }
            level = clampSafe (level, 0.02, 1.0);
            // baseLevel leaves out the kick lift; refreshShownBeforeChanges uses it.
            e.baseLevel = level;
            if (r.moveKind == 4)
                level += kickAmount (r, variant) * c.kickEnvelope[i];
        }
        else
        {
            x = in.x;
            level = std::fabs (in.height);
            e.baseLevel = clampSafe (level, 0.02, 1.0);
        }
        level = clampSafe (level, 0.02, 1.0);
        x = clampSafe (x, 0.0, 1.0);
        e.xValue = x;
        e.levelValue = level;
        double out = level, shown = level;

        const double explodeBeat = c.state.explodeBeat[i];
        // From the explode beat on, a present object is silent with exploding collisions.
        // Otherwise it is hidden and plays a decaying burst that ends 0.32 seconds after the
        // explosion.
        if (in.height != 0.0f && b >= explodeBeat)
        {
            if (explodingCollisions)
                out = shown = 0.0;
            else
            {
                const double s = (b - explodeBeat) / (c.tempo / 60.0);
                shown = 0.0;
                if (s >= 0.0 && s < 0.32)
                {
                    // Only reached for an explosion that happened at a real beat, so both
                    // hash steps are in range.
                    const uint64_t step =
                        hashStep (std::floor (s / 0.012)) - hashStep (std::trunc (-977.0 * explodeBeat));
                    const double q = hashSigned (i, 7, step);
                    out = level * std::exp (-s / 0.07) * ((q * 0.5 + 0.5) * 0.65 + 0.35)
                        * std::min (1.0, (0.32 - s) / 0.04);
                }
                else
                    out = 0.0;
            }
        }

        // A driven object without a move keeps its own sign when one is set; otherwise the sign
        // follows the input height.
        const bool flipped = r.driven && r.moveKind == 0 && c.ownSign[i] != 0 ? c.ownSign[i] < 0 : in.height < 0.0f;
        e.x = static_cast<float> (x);
        e.level = static_cast<float> (flipped && out != 0.0 ? -out : out);
        e.width = std::min (in.width, 1.0f);
        e.shownLevel = static_cast<float> (flipped && shown != 0.0 ? -shown : shown);
    }
}

void MotionEngine::fillSubBlockStates (const MotionObjectInput* inputs, MotionObjectInput* states) const
{
    const auto& c = core;
    const double g = c.tempo / 60.0;
    const int64_t t = c.lastHandedTick; // the tick of this sub-block
    for (int i = 0; i < motionObjectCount; ++i)
    {
        states[i] = inputs[i];
        // An object with no input is passed on unchanged; a present one takes its evaluated
        // position, signed level and width.
        if (inputs[i].height == 0.0f)
            continue;
        const auto& e = c.evaluated[i];
        states[i].x = e.x;
        states[i].height = e.level;
        states[i].width = e.width;
        const ObjectMotion& r = c.current.objects[i];
        if (r.driven && t >= 0)
        {
            const auto& body = c.state.objects[i];
            // Shown speeds are per beat in the state and per second here: 0.25 per beat at 120 BPM
            // is 0.5 per second.
            states[i].velocityX = static_cast<float> (c.state.shownVx[i] * g);
            states[i].velocityY = static_cast<float> (c.state.shownVy[i] * g);
            if (motionConfig.customPhysics)
                states[i].moving = std::hypot (body.vx * 228.0, body.vy * 136.0) * g >= motionConfig.snapMaxSpeed;
            else
                states[i].moving = body.vx != 0.0 || body.vy != 0.0;
        }
    }
}

void MotionEngine::finishChunk (int numSamples, const MotionObjectInput* inputs, bool simulated)
{
    auto& c = core;
    // 480 samples at 120 BPM and 48000 Hz move the song position by 0.02 beats.
    c.songPosition += numSamples * (c.tempo / 60.0 / c.sampleRate);
    c.sampleCounter += numSamples;
    if (simulated)
        publishFromSimulation();
    else
    {
        // Without simulation the chain of ticks is broken, so the next enterTick collects no scene
        // events.
        c.lastHandedTick = noTick;
        publishFromInputs (inputs);
    }
    publishTransport();
}

// ---------------------------------------------------------------------------------------------
// Snapshots

void MotionEngine::takeSnapshot (MotionSnapshot& snapshot) const
{
    snapshot.image = core;
    if (snapshot.checkpoints.size() < static_cast<size_t> (maxCheckpoints))
    {
        snapshot.valid = false; // a snapshot whose storage was taken away cannot hold the image
        return;
    }
    // Only the filled checkpoints are copied.
    std::copy (checkpoints.begin(), checkpoints.begin() + core.checkpointCount, snapshot.checkpoints.begin());
    snapshot.valid = true;
}

void MotionEngine::restoreSnapshot (const MotionSnapshot& snapshot)
{
    if (! snapshot.valid)
        return;
    core = snapshot.image;
    // The count is held within both stores, so a snapshot with fewer slots restores fewer
    // checkpoints.
    const int count = std::clamp (core.checkpointCount, 0,
                                  static_cast<int> (std::min (snapshot.checkpoints.size(), checkpoints.size())));
    std::copy (snapshot.checkpoints.begin(), snapshot.checkpoints.begin() + count, checkpoints.begin());
    core.checkpointCount = count;
    // The model is marked for copying to outgoing and published at once, so the interface sees the
    // restored state.
    modelChanged = true;
    publishFromSimulation();
    publishTransport();
}
} // namespace kesh
