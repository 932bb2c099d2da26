/*
 * Carries per-object gesture values and object-menu commands from interface threads to the audio
 * thread. Gestures are single relaxed atomic stores. Commands travel through a fixed ring that
 * producers fill one at a time under a mutex, and that the audio thread drains without locking.
 */
#include "machine/SceneInbox.h"

#include "machine/core/MachineEngine.h"

#include <cmath>

namespace kesh
{
void SceneInbox::setObjectGesture (int object, int index, float value) noexcept
{
    // Out-of-range object or index values are dropped without notice.
    if (object >= 0 && object < 8 && index >= 0 && index < 4)
        gestureValues[(size_t) object][(size_t) index].store (std::isfinite (value) ? value : 0.0f,
                                                              std::memory_order_relaxed);
}

bool SceneInbox::pushSceneCommand (const SceneEvent& event) noexcept
{
    const std::lock_guard<std::mutex> producer (commandProducerMutex);
    const int32_t write = commandWrite.load (std::memory_order_relaxed);
    const int32_t next = (write + 1) % commandRingSize;
    // One slot always stays empty, so a full ring (next == read) differs from an empty one (write
    // == read). The 32 slots therefore hold at most 31 commands.
    if (next == commandRead.load (std::memory_order_acquire))
        return false;
    commandRing[(size_t) write] = event;
    commandWrite.store (next, std::memory_order_release);
    return true;
}

void SceneInbox::drainCommands (MachineEngine& engine) noexcept
{
    for (int32_t read = commandRead.load (std::memory_order_relaxed);
         read != commandWrite.load (std::memory_order_acquire);)
    {
        const SceneEvent event = commandRing[(size_t) read];
        engine.handleSceneEvent (event);
        read = (read + 1) % commandRingSize;
        // Storing read after each event frees that slot right away, so producers can refill it
        // while later events are handled.
        commandRead.store (read, std::memory_order_release);
    }
}
} // namespace kesh
