#pragma once

#include "machine/core/BlockTransport.h"
#include "machine/core/BouncePhysics.h"
#include "machine/core/KickDetector.h"
#include "machine/core/MotionConfig.h"
#include "machine/core/MotionEvent.h"
#include "machine/core/MotionModel.h"
#include "machine/core/MotionObjectInput.h"
#include "machine/core/MotionPublished.h"
#include "machine/core/MotionState.h"
#include "machine/core/SceneEvent.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace kesh
{
struct MotionSnapshot;

/** The real-time simulation of the eight objects in musical time.

    The motion at song position p is the current model replayed tick by tick (1/128 beat) from its
    anchor, so with song lock the same place of the song always gives the same flight. States are
    kept every 512 ticks so that a seek replays fewer than 512 ticks.

    Threads: gestures (pushMotionEvent), placements (setPlacement) and model hand-over (handInModel,
    readModel) come from the message thread; everything else runs on the audio thread, which never
    waits for the model mutex (try_lock only) and never allocates after construction. The interface
    reads published(). */
class MotionEngine
{
public:
    static constexpr int ringSize = 64;
    static constexpr int checkpointInterval = 512;
    static constexpr int maxCheckpoints = 2048;
    static constexpr int64_t noTick = std::numeric_limits<int64_t>::min();

    /** One object as the last tick sub-block evaluated it for the echo engine. */
    struct EvaluatedObject
    {
        float x = 0.0f;
        float level = 0.0f; // signed: negative when flipped, 0 when silent
        float width = 0.0f;
        float shownLevel = 0.0f; // signed: what the screen shows
        double xValue = 0.0;     // with the kick, before explosion and sign
        double levelValue = 0.0;
        double baseLevel = 0.0; // before the kick
    };

    /** Everything a snapshot restores: the simulation, its inputs and its transport. */
    struct Core
    {
        MotionModel current;
        MotionState state;
        int checkpointCount = 0;
        MotionObjectInput inputs[motionObjectCount];
        struct MoveParameters
        {
            double depth = -1.0, rate = 0.4, noteBeats = 4.0;
            bool sync = true;
            bool changed = false;
        } moveParameters[motionObjectCount];
        int64_t placementSeen[motionObjectCount] = {};
        int ownSign[motionObjectCount] = {};
        double kickEnvelope[motionObjectCount] = {};
        KickDetector detector;
        EvaluatedObject evaluated[motionObjectCount];
        double shownBeforeX[motionObjectCount] = {}; // shown before this block's changes
        double shownBeforeLevel[motionObjectCount] = {};
        double shownBeforeKickLevel[motionObjectCount] = {};
        double sampleRate = 48000.0;
        double songPosition = 0.0;
        double tempo = 120.0;
        int64_t sampleCounter = 0;
        int frictionInForce = 1;
        bool followingHost = false;
        bool someKick = false;
        bool respawnSetting = false;
        int collideWanted = 1;
        int collideInForce = 1;
        double barLength = 4.0;
        double barPhase = 0.0;
        int64_t targetTick = 0;
        int64_t lastHandedTick = noTick;
        int64_t remainingBudget = std::numeric_limits<int64_t>::max();
        bool budgetExhausted = false;
        int64_t ticksRun = 0;
    };

    MotionEngine();
    MotionEngine (const MotionEngine&) = delete;
    MotionEngine& operator= (const MotionEngine&) = delete;

    // --- set-up (before the audio thread runs) -----------------------------------------------
    void configure (const MotionConfig& config, bool explodingCollisions, CollisionGlitchEnd glitchEnd);
    /** Sample rate and detector coefficients; the first prepare also resets the simulation and
        clears the detector. */
    void prepare (double sampleRate, bool firstPrepare);
    /** Installs a model directly (demonstration start), also used by the hand-over. */
    void setModel (const MotionModel& model);
    void resetSimulation();

    // --- settings the block processor writes every block (audio thread) ----------------------
    void setSongLock (bool on) { songLock = on; }
    void setRespawn (bool on) { core.respawnSetting = on; }
    void setCollideMode (int mode) { core.collideWanted = mode < 0 ? 0 : (mode > 2 ? 2 : mode); }
    /** Ticks per block; below 1 = unlimited (offline rendering). */
    void setTickBudget (int64_t ticks) { tickBudget = ticks; }
    /** The object's "movedepth" / 100, "moverate" (Hz), note length in beats and "movesync". */
    void setMoveParameters (int object, double depth, double rate, double noteBeats, bool sync);

    // --- message thread -----------------------------------------------------------------------
    /** Queues a gesture; false when the ring is full (the gesture is dropped and not counted). */
    bool pushMotionEvent (const MotionEvent& event);
    /** Placement from the "focus"/"db" listeners: the object's new x, |db| and sign of db. */
    void setPlacement (int object, double x, double level, int sign);
    /** Drops every gesture still waiting, counting each as consumed. Only while no audio thread
        runs this engine (a sandbox being set up again). */
    void discardPendingEvents();
    /** A restored model for the audio thread to install at its next block. */
    void handInModel (const MotionModel& model);
    /** The model to store: a waiting incoming one, else the last one the audio thread published. */
    void readModel (MotionModel& out);

    // --- audio thread ---------------------------------------------------------------------------
    void processMotionBlock (const BlockTransport& transport, const MotionObjectInput inputs[motionObjectCount],
                             int friction);
    void advanceTo (int64_t targetTick, bool recordSparks);
    bool hasSimulatedObjects (const MotionObjectInput* inputs) const;
    uint8_t explodedMask() const;
    void publishFromSimulation();
    void publishFromInputs (const MotionObjectInput* inputs);
    void publishTransport();
    void moveOffset (const MotionModel& model, const ObjectMotion& record, int object, double beat, double& dx,
                     double& dy) const;

    // --- tick sub-blocks of a chunk (audio thread) -------------------------------------------
    /** Tick asked for at a sample of the current chunk (0 while paused). */
    int64_t requestedTick (int sampleOffset) const;
    /** The tick actually reached for a request (the state's tick when the budget ran out). */
    int64_t effectiveTick (int64_t requested) const;
    /** Enters tick t: when it differs from the last tick handed over, copies the scene events
        written since then (at most 8, oldest first; none after a jump of more than 8 ticks or
        backwards) to `events`, evaluates the objects at t and returns true. */
    bool enterTick (int64_t t, SceneEvent* events, int& eventCount);
    /** End of the sub-block that starts at sample `from` of an n-sample chunk for request k. */
    int subBlockEnd (int64_t requested, int from, int n) const;
    /** Runs the transient detector over a sub-block and updates the kick envelopes. */
    void runKickDetector (const float* left, const float* right, int numSamples);
    /** Object states for the echo bank in this sub-block: inputs with the evaluated positions. */
    void fillSubBlockStates (const MotionObjectInput* inputs, MotionObjectInput* states) const;
    /** Ends a chunk of n samples: the own song clock moves on and the block is published. */
    void finishChunk (int numSamples, const MotionObjectInput* inputs, bool simulated);
    /** Evaluates the eight objects at tick t (also done by enterTick). */
    void evaluateObjects (int64_t t);

    // --- snapshots (demonstration rewind) -----------------------------------------------------
    void takeSnapshot (MotionSnapshot& snapshot) const;
    void restoreSnapshot (const MotionSnapshot& snapshot);

    // --- read access --------------------------------------------------------------------------
    const MotionPublished& published() const { return publishedBlock; }
    const MotionModel& currentModel() const { return core.current; }
    const MotionState& state() const { return core.state; }
    const Core& simulation() const { return core; }
    const MotionConfig& config() const { return motionConfig; }
    bool songLockOn() const { return songLock; }
    int64_t ticksRun() const { return core.ticksRun; }
    int checkpointCount() const { return core.checkpointCount; }
    int64_t pushedCount() const { return pushed.load(); }
    int64_t consumedCount() const { return consumed.load(); }

private:
    struct PlacementRecord
    {
        std::atomic<double> x { 0.5 };
        std::atomic<double> level { 0.0 };
        std::atomic<int> sign { 1 };
        std::atomic<int64_t> counter { 0 };
    };

    BounceContext bounceContext() const;
    bool anyDriven (const MotionModel& model) const;
    bool anyExploded() const;
    MotionModel bakedModel() const;
    void applyEvent (MotionModel& work, const MotionEvent& event);
    void refreshShownBeforeChanges();
    void startMoveContinuously (MotionModel& work, int object, const ObjectMotion& previous);
    void installWorkingModel (MotionModel& work);
    bool staticRest() const;
    void publishSparks (const TickSparks& sparks);
    static int64_t tickOf (double beats);

    Core core;
    std::vector<MotionState> checkpoints;

    MotionConfig motionConfig;
    bool explodingCollisions = false;
    CollisionGlitchEnd collisionGlitchEnd = nullptr;
    bool songLock = false;
    int64_t tickBudget = 0;

    MotionEvent ring[ringSize];
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
    std::atomic<int64_t> pushed { 0 };
    std::atomic<int64_t> consumed { 0 };

    PlacementRecord placements[motionObjectCount];

    std::mutex producerMutex; // serialises the ring's producers; never taken by the audio thread
    std::mutex modelMutex;
    MotionModel incoming;
    MotionModel outgoing;
    std::atomic<bool> modelWaiting { false };
    int64_t incomingPushedCount = 0;
    int64_t skipThreshold = 0;
    bool modelChanged = true;

    MotionPublished publishedBlock;
};

/** A restore point of a MotionEngine (the demonstration's rewind). Its checkpoint storage is
    allocated when the snapshot is made, so taking and restoring one never allocates. */
struct MotionSnapshot
{
    MotionSnapshot() : checkpoints (MotionEngine::maxCheckpoints) {}

    bool valid = false;
    MotionEngine::Core image;
    std::vector<MotionState> checkpoints;
};
} // namespace kesh
