#pragma once

#include <atomic>
#include <cstdint>

namespace kesh
{
/** The interface's view of the scope ring: pointers into the heard processor's ScopeState. The
    audio thread writes every value atomically; the reader takes each as it finds it. */
struct ScopeBuffer
{
    const std::atomic<float>* samples = nullptr;
    int32_t size = 0;
    const std::atomic<int32_t>* writeIndex = nullptr;
    const std::atomic<uint32_t>* totalWritten = nullptr; // wraps
    const float* levelA = nullptr;
    const float* levelB = nullptr;
    const int32_t* counts = nullptr;
    int32_t numObjects = 0;
};

/** The most recent mono input samples, filled only while the interface asks for them. */
struct ScopeState
{
    static constexpr int32_t ringSize = 2048;

    std::atomic<int32_t> captureBudget { 0 };
    std::atomic<float> samples[ringSize] = {};
    std::atomic<int32_t> writeIndex { 0 };
    std::atomic<uint32_t> totalWritten { 0 };
    // Per-object meters offered to the interface; they keep these values.
    float levelA[8] = { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };
    float levelB[8] = { -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f };
    int32_t counts[8] = {};

    /** Audio thread: one chunk of input; left and right may be the same channel. */
    void feed (const float* left, const float* right, int numSamples) noexcept
    {
        int32_t index = writeIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
        {
            samples[index].store (0.5f * (left[i] + right[i]), std::memory_order_relaxed);
            index = (index + 1) % ringSize;
        }
        writeIndex.store (index, std::memory_order_release);
        captureBudget.fetch_sub (numSamples, std::memory_order_relaxed);
        totalWritten.fetch_add ((uint32_t) numSamples, std::memory_order_release);
    }

    ScopeBuffer view() const noexcept
    {
        return { samples, ringSize, &writeIndex, &totalWritten, levelA, levelB, counts, 8 };
    }
};
} // namespace kesh
