#include "machine/TailReport.h"

#include <cmath>

namespace kesh
{
int TailReport::wholeSeconds (double seconds) noexcept
{
    // Tails are at most a few tens of seconds; anything else (an infinite tail) counts as one step.
    return std::isfinite (seconds) ? static_cast<int> (std::ceil (juce::jlimit (0.0, 3600.0, seconds))) : 3601;
}

void TailReport::set (double seconds) noexcept
{
    tail.store (seconds, std::memory_order_relaxed);
    lastWholeSeconds = wholeSeconds (seconds);
}

void TailReport::startWatching()
{
    if (! isTimerRunning())
        startTimerHz (4);
}

void TailReport::publish (double seconds) noexcept
{
    tail.store (seconds, std::memory_order_relaxed);
    const int whole = wholeSeconds (seconds);
    if (whole != lastWholeSeconds)
    {
        lastWholeSeconds = whole;
        changed.store (true, std::memory_order_release);
    }
}

void TailReport::timerCallback()
{
    if (changed.exchange (false, std::memory_order_acquire))
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true));
}
} // namespace kesh
