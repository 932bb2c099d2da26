#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kesh
{
/** Where the song was when a block started; written once per block by the audio thread. */
struct PlayHeadSnapshot
{
    std::atomic<int32_t> sequence { 0 }; // odd while a write is in progress
    std::atomic<int64_t> blockStartPosition { 0 };
    std::atomic<double> ppqPosition { 0.0 };
    std::atomic<double> bpm { 0.0 };
    std::atomic<double> beatsPerBar { 4.0 };
    std::atomic<bool> hasPpq { false };
    std::atomic<bool> playing { false };
    std::atomic<int32_t> latency { 0 };
};

/** The last bars of output, cut out for a print. */
struct PrintCapture
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    double bpm = 0.0;
    int32_t bars = 0;
    bool barAligned = false;
};

/**
    The last stretch of the processor's output. The audio thread appends and publishes where the
    song was; the interface cuts the most recent bars out of it without any lock.
*/
class PrintHistory
{
public:
    /** Sizes (or zeroes) the ring for lengthSeconds plus an 8-second margin; 0 keeps none. */
    void prepare (double sampleRate, double lengthSeconds);
    bool exists() const noexcept { return ! left.empty(); }

    struct BlockPosition
    {
        double ppqPosition = 0.0;
        bool hasPpq = false;
        double bpm = 120.0;
        bool playing = false;
        double beatsPerBar = 4.0;
        int32_t latency = 0;
    };

    /** Audio thread, once per block before the block's output is appended. */
    void publishPlayHead (const BlockPosition& position) noexcept;
    /** Audio thread: appends the block's output; right may be null for a mono buffer. */
    void append (const float* leftIn, const float* rightIn, int numSamples) noexcept;

    /** Interface thread: the most recent bars (halved until they fit); false when silent or empty. */
    bool captureRecentBars (int bars, PrintCapture& out) const;

    int64_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

private:
    /** The play head as the last block published it, and the write position at its start. */
    BlockPosition readSnapshot (int64_t& blockStart) const noexcept;
    /** The count samples before end into a two-channel buffer; returns their peak. */
    float copyOut (int64_t end, int64_t count, juce::AudioBuffer<float>& audio) const;

    std::vector<float> left, right;
    double sampleRate = 48000.0;
    double lengthSeconds = 0.0;
    std::atomic<int64_t> writePosition { 0 };
    std::atomic<int32_t> largestBlock { 0 }; // the most the audio thread writes at once
    PlayHeadSnapshot snapshot;
};
} // namespace kesh
