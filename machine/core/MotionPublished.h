#pragma once

#include "machine/core/MotionModel.h"

#include <atomic>

namespace kesh
{
/** What the interface reads of the motion: written once per block on the audio thread with
    atomic stores, read without locks. Values may come from different blocks. */
struct MotionPublished
{
    enum ObjectFlags : int
    {
        simulatedFlag = 1, // driven, with a non-zero input height
        movingFlag = 2,    // simulated and flying or carrying a move
        flyingFlag = 4     // simulated with a non-zero velocity
    };

    struct Object
    {
        std::atomic<float> shownX { 1000.0f };  // 1000 = nothing shown yet
        std::atomic<float> shownLevel { 0.0f }; // signed
        std::atomic<int> flags { 0 };
        std::atomic<int> moveKind { 0 };
        std::atomic<int> moveLength { 4 };
        std::atomic<int> moveAmount { 1 };
        std::atomic<double> x { 0.0 };
        std::atomic<double> level { 0.0 };
        std::atomic<double> respawnBeat { 0.0 }; // absolute song beat
    };

    Object objects[motionObjectCount];
    std::atomic<float> sparkX[8] = {};
    std::atomic<float> sparkLevel[8] = {};
    std::atomic<int> sparkCounter { 0 }; // the entry written last is (counter - 1) mod 8
    std::atomic<int> explodedMask { 0 };
    std::atomic<bool> paused { false };
    std::atomic<int> aliveMask { 0 };
    std::atomic<int> respawnMask { 0 };
    std::atomic<double> songPosition { 0.0 };
    std::atomic<double> barLength { 4.0 };
    std::atomic<double> barPhase { 0.0 };
    std::atomic<bool> followingHost { false };
};
} // namespace kesh
