/*
 * Sets the scope's capture budget for the interface. On the audio thread, it hands the print
 * history each block's song position and output. Both print history steps do nothing when no
 * history was sized.
 */
#include "machine/CaptureTaps.h"

namespace kesh
{
int CaptureTaps::requestScopeCapture (double sampleRate) noexcept
{
    // 0.3 seconds of samples is 14400 at 48 kHz.
    const int budget = (int) (sampleRate * 0.3);
    scope.captureBudget.store (budget, std::memory_order_relaxed);
    return budget;
}

void CaptureTaps::publishPlayHead (const BlockTransport& transport, int latency) noexcept
{
    if (! printHistory.exists())
        return;
    PrintHistory::BlockPosition position;
    position.ppqPosition = transport.ppqPosition;
    position.hasPpq = transport.positionValid;
    position.bpm = transport.bpm;
    position.playing = transport.playing;
    double beatsPerBar = 4.0;
    if (transport.timeSignatureValid && transport.denominator > 0)
        beatsPerBar = transport.numerator * 4.0 / transport.denominator;
    position.beatsPerBar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    position.latency = latency;
    printHistory.publishPlayHead (position);
}

void CaptureTaps::appendOutput (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (printHistory.exists())
        printHistory.append (buffer.getReadPointer (0),
                             buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr, buffer.getNumSamples());
}
} // namespace kesh
