#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace kesh
{
/**
    Work that the audio thread asks the message thread to do (a type reset after automation of
    "source", a rebuild after a new oversampling choice, a new latency for the host). The audio
    thread only raises an atomic flag; a timer on the message thread looks at it thirty times a
    second and runs the service function there. Posting a message from the audio thread would take
    the message queue's lock, may allocate and writes to a pipe; this never does.
*/
class AudioThreadRequests : private juce::Timer
{
public:
    explicit AudioThreadRequests (std::function<void()> serviceOnMessageThread)
        : service (std::move (serviceOnMessageThread))
    {
    }
    ~AudioThreadRequests() override { stopTimer(); }

    AudioThreadRequests (const AudioThreadRequests&) = delete;
    AudioThreadRequests& operator= (const AudioThreadRequests&) = delete;

    /** Starts looking for requests (message thread). */
    void start() { startTimerHz (30); }
    void stop() { stopTimer(); }

    /** Any thread, lock-free: the service runs on the message thread's next look. */
    void request() noexcept { pending.store (true, std::memory_order_release); }

    /** Message thread: runs the service at once when a request waits (tests and shutdown). */
    void serviceNow()
    {
        if (pending.exchange (false, std::memory_order_acquire) && service)
            service();
    }

private:
    void timerCallback() override { serviceNow(); }

    std::function<void()> service;
    std::atomic<bool> pending { false };
};
} // namespace kesh
