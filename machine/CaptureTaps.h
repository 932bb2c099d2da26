#pragma once

#include "machine/PrintHistory.h"
#include "machine/ScopeState.h"
#include "machine/core/BlockTransport.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kesh
{
/**
    What the interface captures of the sound: the print history, the last stretch of the output
    with where the song was, from which a print cuts its bars; and the scope ring of the input,
    filled only while the interface has asked for samples. The audio thread writes both without
    locks or allocation; the interface reads them without locks.
*/
class CaptureTaps
{
public:
    /** Sizes the print history for the definition's length (0 keeps none). */
    void prepare (double sampleRate, double printHistorySeconds)
    {
        printHistory.prepare (sampleRate, printHistorySeconds);
    }

    // --- interface thread ------------------------------------------------------------------------
    /** Asks for 0.3 seconds of input at the rate; returns that number of samples. */
    int requestScopeCapture (double sampleRate) noexcept;
    ScopeBuffer getScopeBuffer() const noexcept { return scope.view(); }
    bool hasPrintHistory() const noexcept { return printHistory.exists(); }
    bool captureRecentBars (int bars, PrintCapture& out) const { return printHistory.captureRecentBars (bars, out); }

    // --- audio thread ----------------------------------------------------------------------------
    /** Whether this block feeds the scope: the interface's budget is not used up. */
    void startBlock() noexcept { scopeFeeding = scope.captureBudget.load (std::memory_order_relaxed) > 0; }
    /** Where the song is at the start of the block, before its output is appended. */
    void publishPlayHead (const BlockTransport& transport, int latency) noexcept;
    /** One chunk of input for the scope, while the block feeds it. */
    void feedScope (const float* left, const float* right, int numSamples) noexcept
    {
        if (scopeFeeding)
            scope.feed (left, right, numSamples);
    }
    /** The block's output (the left channel twice for a single channel) into the print history. */
    void appendOutput (const juce::AudioBuffer<float>& buffer) noexcept;

private:
    PrintHistory printHistory;
    ScopeState scope;
    bool scopeFeeding = false;
};
} // namespace kesh
