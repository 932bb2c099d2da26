#pragma once

#include "machine/ParameterCache.h"
#include "machine/core/SceneEvent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kesh
{
class MachineEngine;

/**
    What the scenes hand the audio thread besides parameters: the four gesture values per object
    that the scene writes for the engine, and the ring of object-menu commands. Interface threads
    write (the ring's producers take turns under a mutex); the audio thread reads without waiting.
*/
class SceneInbox
{
public:
    static constexpr int32_t commandRingSize = 32;

    /** One of the four per-object values; non-finite values are stored as 0. */
    void setObjectGesture (int object, int index, float value) noexcept;
    const GestureSlots& gestures() const noexcept { return gestureValues; }

    /** Queues an object-menu command for the engine. False when the ring is full. */
    bool pushSceneCommand (const SceneEvent& event) noexcept;
    /** Audio thread: hands every queued command to the engine, in the order they were queued. */
    void drainCommands (MachineEngine& engine) noexcept;

private:
    GestureSlots gestureValues {};

    // One consumer (the audio thread); the producers take turns and the audio thread never waits.
    std::array<SceneEvent, commandRingSize> commandRing {};
    std::atomic<int32_t> commandWrite { 0 };
    std::atomic<int32_t> commandRead { 0 };
    std::mutex commandProducerMutex;
};
} // namespace kesh
