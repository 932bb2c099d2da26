#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace kesh::echo
{
/** What the interface learns of one voice's collision glitch: a plain copy, read in one piece. */
struct VoiceGlitchSnapshot
{
    int32_t explosionCount = 0;
    bool glitchActive = false;
    bool exploded = false;
    bool bursting = false; // the glitch runs and its wet burst has not fully risen yet
    int32_t glitchMode = 0;
    int32_t stutterCount = 0;
    float progress = 0.0f; // 0..1 through the glitch, 1 once exploded
    float glitchStrength = 0.0f;
    float stutterAmp = 0.0f; // 0 when no glitch runs
    double glitchBeats = 0.0;
    int64_t glitchEnd = 0;
};

/** One voice's glitch state as published by the audio thread for the echo scene on the message thread.

    A sequence counter guards the record: the writer makes `stateSerial` odd, stores the fields and makes it
    even again; a reader retries while the serial is odd or changed during its read. Every field is an atomic
    of its own, so a read that overlaps a write is a stale value, never a torn one or a data race. There is
    exactly one writer (the audio thread). */
class VoiceGlitchState
{
public:
    static constexpr int maxReadAttempts = 64;

    /** Audio thread: publishes a new record. Lock-free, allocation-free. */
    void publish (const VoiceGlitchSnapshot& s) noexcept
    {
        // Counted in unsigned arithmetic so that the serial wraps instead of overflowing.
        const uint32_t serial = static_cast<uint32_t> (stateSerial.load (std::memory_order_relaxed));
        stateSerial.store (static_cast<int32_t> (serial + 1u), std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        explosionCount.store (s.explosionCount, std::memory_order_relaxed);
        glitchActive.store (s.glitchActive, std::memory_order_relaxed);
        exploded.store (s.exploded, std::memory_order_relaxed);
        bursting.store (s.bursting, std::memory_order_relaxed);
        glitchMode.store (s.glitchMode, std::memory_order_relaxed);
        stutterCount.store (s.stutterCount, std::memory_order_relaxed);
        progress.store (s.progress, std::memory_order_relaxed);
        glitchStrength.store (s.glitchStrength, std::memory_order_relaxed);
        stutterAmp.store (s.stutterAmp, std::memory_order_relaxed);
        glitchBeats.store (s.glitchBeats, std::memory_order_relaxed);
        glitchEnd.store (s.glitchEnd, std::memory_order_relaxed);
        stateSerial.store (static_cast<int32_t> (serial + 2u), std::memory_order_release);
    }

    /** Any thread: a consistent copy, after at most 64 attempts. Returns false (and leaves `out` unchanged)
        when every attempt met a write in progress. */
    bool read (VoiceGlitchSnapshot& out) const noexcept
    {
        for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        {
            const int32_t before = stateSerial.load (std::memory_order_acquire);
            if ((before & 1) != 0)
            {
                // A write is under way: let the writer finish it, so that the attempts are not all
                // spent within one write.
                std::this_thread::yield();
                continue;
            }
            VoiceGlitchSnapshot s;
            s.explosionCount = explosionCount.load (std::memory_order_relaxed);
            s.glitchActive = glitchActive.load (std::memory_order_relaxed);
            s.exploded = exploded.load (std::memory_order_relaxed);
            s.bursting = bursting.load (std::memory_order_relaxed);
            s.glitchMode = glitchMode.load (std::memory_order_relaxed);
            s.stutterCount = stutterCount.load (std::memory_order_relaxed);
            s.progress = progress.load (std::memory_order_relaxed);
            s.glitchStrength = glitchStrength.load (std::memory_order_relaxed);
            s.stutterAmp = stutterAmp.load (std::memory_order_relaxed);
            s.glitchBeats = glitchBeats.load (std::memory_order_relaxed);
            s.glitchEnd = glitchEnd.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (stateSerial.load (std::memory_order_relaxed) == before)
            {
                out = s;
                return true;
            }
        }
        return false;
    }

    /** Odd while a write is in progress; advances by two per publish. */
    std::atomic<int32_t> stateSerial { 0 };

private:
    std::atomic<int32_t> explosionCount { 0 };
    std::atomic<bool> glitchActive { false };
    std::atomic<bool> exploded { false };
    std::atomic<bool> bursting { false };
    std::atomic<int32_t> glitchMode { 0 };
    std::atomic<int32_t> stutterCount { 0 };
    std::atomic<float> progress { 0.0f };
    std::atomic<float> glitchStrength { 0.0f };
    std::atomic<float> stutterAmp { 0.0f };
    std::atomic<double> glitchBeats { 0.0 };
    std::atomic<int64_t> glitchEnd { 0 };
};
} // namespace kesh::echo
