#pragma once

#include <mutex>

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define HALLWICK_WITH_RTSAN 1
#endif
#endif

namespace kesh
{
/**
    The audio thread's side of a mutex it shares with the message thread: it only ever tries the
    lock and never waits. Releasing it may wake a message thread that waits for it (one futex call,
    never a wait of its own); RealtimeSanitizer reports every unlock, so this one deliberate,
    bounded call is exempt from it.
*/
inline bool tryLockOnAudioThread (std::mutex& mutex) noexcept
{
#if HALLWICK_WITH_RTSAN
    __rtsan::ScopedDisabler allowed;
#endif
    return mutex.try_lock();
}

inline void unlockOnAudioThread (std::mutex& mutex) noexcept
{
#if HALLWICK_WITH_RTSAN
    __rtsan::ScopedDisabler allowed;
#endif
    mutex.unlock();
}
} // namespace kesh
