#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace kesh::echo
{
/** What the field shows of one echo voice's collision pass: a ball that explodes plays a short burst
    (stutters of its own sound, then a fading body) and falls silent until it is back. A plain copy,
    read in one piece from EchoEngine::readVoiceDisplay. */
struct EchoVoiceDisplay
{
    int32_t serial = 0;       // changes when a new pass of the voice starts (the voice's explosion count)
    bool active = false;      // the pass runs
    bool finished = false;    // the pass has ended: the voice is silent until its ball is back
    bool sounding = false;    // the pass runs and its burst is still rising
    int32_t type = 0;         // 0..3: TAPE, SPLICE, CLOCK, SHIMMER, the voice's type when the pass began
    int32_t repeats = 0;      // repeats of the burst so far
    float progress = 0.0f;    // 0..1 through the pass, 1 once finished
    float level = 0.0f;       // strength of the pass
    float repeatLevel = 0.0f; // level of the latest repeat, 0 while no pass runs
};

/**
    One voice's display record as the audio thread publishes it after every block, for the interface
    on the message thread.

    A sequence counter guards the record: the writer makes it odd, stores the fields and makes it even
    again. The reader copies the record and tries again while the counter was odd or changed during the
    copy, at most 64 times, yielding its thread while the counter is odd. A reader that gets no consistent
    copy keeps what it had: a half-written record could show a new serial with an old pass, and an empty
    one a change of serial that never happened. Each field is an atomic of its own, so an overlapping read
    gives stale values, never a data race. One writer, any number of readers; the writer never waits, and
    neither side allocates.
*/
class EchoVoiceDisplaySlot
{
public:
    static constexpr int maxReadAttempts = 64;

    /** Writer (the audio thread). */
    void publish (const EchoVoiceDisplay& d) noexcept
    {
        // Counted in unsigned arithmetic so that the counter wraps instead of overflowing.
        const uint32_t count = sequence.load (std::memory_order_relaxed);
        sequence.store (count + 1u, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        serial.store (d.serial, std::memory_order_relaxed);
        active.store (d.active, std::memory_order_relaxed);
        finished.store (d.finished, std::memory_order_relaxed);
        sounding.store (d.sounding, std::memory_order_relaxed);
        type.store (d.type, std::memory_order_relaxed);
        repeats.store (d.repeats, std::memory_order_relaxed);
        progress.store (d.progress, std::memory_order_relaxed);
        level.store (d.level, std::memory_order_relaxed);
        repeatLevel.store (d.repeatLevel, std::memory_order_relaxed);
        sequence.store (count + 2u, std::memory_order_release);
    }

    /** Reader (any thread but the writer's): a consistent copy into `out`. False, with `out` left as it
        was, when all 64 attempts met a write (the writer stopped in the middle of one). */
    bool read (EchoVoiceDisplay& out) const noexcept
    {
        for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        {
            const uint32_t before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
            {
                // A write is under way: let the writer finish it, so that the attempts are not all
                // spent within one write.
                std::this_thread::yield();
                continue;
            }
            EchoVoiceDisplay copy;
            copy.serial = serial.load (std::memory_order_relaxed);
            copy.active = active.load (std::memory_order_relaxed);
            copy.finished = finished.load (std::memory_order_relaxed);
            copy.sounding = sounding.load (std::memory_order_relaxed);
            copy.type = type.load (std::memory_order_relaxed);
            copy.repeats = repeats.load (std::memory_order_relaxed);
            copy.progress = progress.load (std::memory_order_relaxed);
            copy.level = level.load (std::memory_order_relaxed);
            copy.repeatLevel = repeatLevel.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
            {
                out = copy;
                return true;
            }
        }
        return false;
    }

    /** Odd while a write is in progress; advances by two per publish. */
    std::atomic<uint32_t> sequence { 0 };

private:
    std::atomic<int32_t> serial { 0 };
    std::atomic<bool> active { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> sounding { false };
    std::atomic<int32_t> type { 0 };
    std::atomic<int32_t> repeats { 0 };
    std::atomic<float> progress { 0.0f };
    std::atomic<float> level { 0.0f };
    std::atomic<float> repeatLevel { 0.0f };
};
} // namespace kesh::echo
