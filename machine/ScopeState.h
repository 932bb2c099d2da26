#pragma once

#include <atomic>
#include <cstdint>

namespace kesh
{
/** The interface's view of the scope ring: pointers into the heard processor's ScopeState. */
struct ScopeBuffer
{
    const float* samples = nullptr;
    int32_t size = 0;
    const int32_t* writeIndex = nullptr;
    const int32_t* totalWritten = nullptr;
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
    float samples[ringSize] = {};
    int32_t writeIndex = 0;
    int32_t totalWritten = 0;
    float levelA[8] = { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };
    float levelB[8] = { -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f };
    int32_t counts[8] = {};

    /** Audio thread: one chunk of input; left and right may be the same channel. */
    void feed (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            samples[writeIndex] = 0.5f * (left[i] + right[i]);
            writeIndex = (writeIndex + 1) % ringSize;
        }
        captureBudget.fetch_sub (numSamples, std::memory_order_relaxed);
        totalWritten = (int32_t) ((uint32_t) totalWritten + (uint32_t) numSamples);
    }

    ScopeBuffer view() const noexcept
    {
        return { samples, ringSize, &writeIndex, &totalWritten, levelA, levelB, counts, 8 };
    }
};
} // namespace kesh
