#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kesh
{
/**
    The tail the processor reports to the host. The audio thread publishes the tail after every block; the
    host may read it from any thread. When the tail moves into another whole second, the host is told on the
    message thread: a timer looks for the change four times a second, so that the audio thread never posts a
    message itself.

    The notification is the processor's `updateHostDisplay` with `ChangeDetails::withLatencyChanged`: JUCE
    7.0.5 has no change detail of its own for the tail, and the latency one is the detail by which its
    wrappers have a host read the processing figures again. The VST3 wrapper forwards it only when the latency
    itself changed; a VST3 host reads the tail afresh whenever it asks for it.
*/
class TailReport : private juce::Timer
{
public:
    explicit TailReport (juce::AudioProcessor& owner) noexcept : processor (owner) {}
    ~TailReport() override { stopTimer(); }

    TailReport (const TailReport&) = delete;
    TailReport& operator= (const TailReport&) = delete;

    /** While no block runs (construction, prepare): the tail as it stands, without telling the host. */
    void set (double seconds) noexcept;

    /** Prepare: starts watching for changes that the audio thread publishes. */
    void startWatching();

    /** Stops watching (the processor's destructor, before its parts go). */
    void stopWatching() { stopTimer(); }

    /** Audio thread, after a block: the tail now. */
    void publish (double seconds) noexcept;

    /** Any thread: the last tail set or published, in seconds. */
    double seconds() const noexcept { return tail.load (std::memory_order_relaxed); }

private:
    static int wholeSeconds (double seconds) noexcept;
    void timerCallback() override;

    juce::AudioProcessor& processor;
    std::atomic<double> tail { 0.0 };
    std::atomic<bool> changed { false };
    int lastWholeSeconds = 0; // the audio thread's (or, while no block runs, the preparing thread's)
};
} // namespace kesh
