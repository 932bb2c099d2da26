/*
 * Keeps a stereo ring of recent output and cuts captures from it for the interface thread. Each
 * block, the audio thread publishes the play head and then appends, advancing a write position
 * that never wraps. The reader takes a sequence-checked copy of the play head and moves back to
 * the last bar line before the newest sample. It then copies as many whole bars as still lie
 * safely inside the ring. prepare resizes the vectors with no synchronisation, so it belongs
 * before processing starts.
 */
#include "machine/PrintHistory.h"

#include <cmath>

namespace kesh
{
void PrintHistory::prepare (double rate, double seconds)
{
    sampleRate = rate;
    lengthSeconds = seconds;
    // Eight seconds beyond the requested length: 4 seconds at 48 kHz gives ceil(12 * 48000) =
    // 576000 samples per channel.
    const size_t size = seconds > 0.0 ? (size_t) std::ceil ((seconds + 8.0) * rate) : 0;
    if (left.size() == size)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }
    else
    {
        left.assign (size, 0.0f);
        right.assign (size, 0.0f);
    }
    writePosition.store (0, std::memory_order_release);
    largestBlock.store (0, std::memory_order_relaxed);
}

void PrintHistory::publishPlayHead (const BlockPosition& p) noexcept
{
    // The first increment makes the sequence odd while fields change, and the second makes it even
    // again. A reader that saw it odd or changed retries.
    snapshot.sequence.fetch_add (1, std::memory_order_acq_rel);
    // The block start is the write position before this block's append, which is why publishing
    // comes first.
    snapshot.blockStartPosition.store (writePosition.load (std::memory_order_relaxed), std::memory_order_relaxed);
    snapshot.ppqPosition.store (p.ppqPosition, std::memory_order_relaxed);
    snapshot.hasPpq.store (p.hasPpq, std::memory_order_relaxed);
    snapshot.bpm.store (p.bpm, std::memory_order_relaxed);
    snapshot.playing.store (p.playing, std::memory_order_relaxed);
    snapshot.beatsPerBar.store (p.beatsPerBar, std::memory_order_relaxed);
    snapshot.latency.store (p.latency, std::memory_order_relaxed);
    snapshot.sequence.fetch_add (1, std::memory_order_acq_rel);
}

void PrintHistory::append (const float* leftIn, const float* rightIn, int numSamples) noexcept
{
    const size_t size = left.size();
    if (size == 0)
        return;
    if (numSamples > largestBlock.load (std::memory_order_relaxed))
        largestBlock.store (numSamples, std::memory_order_relaxed);
    int64_t position = writePosition.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        // Positions only grow; they are reduced modulo the ring size just to index it.
        const size_t k = (size_t) (position % (int64_t) size);
        left[k] = leftIn[i];
        right[k] = rightIn != nullptr ? rightIn[i] : leftIn[i];
    }
    writePosition.store (position, std::memory_order_release);
}

PrintHistory::BlockPosition PrintHistory::readSnapshot (int64_t& blockStart) const noexcept
{
    // A consistent copy of the snapshot: retry while a write is in progress.
    BlockPosition position;
    position.bpm = 0.0;
    blockStart = 0;
    // After 100 failed attempts the last values read are returned. If none were read, bpm stays 0,
    // which the capture treats as no tempo.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const int32_t before = snapshot.sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;
        const auto s = snapshot.blockStartPosition.load (std::memory_order_relaxed);
        const auto q = snapshot.ppqPosition.load (std::memory_order_relaxed);
        const auto t = snapshot.bpm.load (std::memory_order_relaxed);
        const auto b = snapshot.beatsPerBar.load (std::memory_order_relaxed);
        const auto h = snapshot.hasPpq.load (std::memory_order_relaxed);
        const auto p = snapshot.playing.load (std::memory_order_relaxed);
        const auto l = snapshot.latency.load (std::memory_order_relaxed);
        blockStart = s;
        position.ppqPosition = q, position.bpm = t, position.beatsPerBar = b;
        position.hasPpq = h, position.playing = p, position.latency = l;
        if (snapshot.sequence.load (std::memory_order_acquire) == before)
            break;
    }
    return position;
}

float PrintHistory::copyOut (int64_t end, int64_t count, juce::AudioBuffer<float>& audio) const
{
    const auto size = (int64_t) left.size();
    audio.setSize (2, (int) count, false, false, true);
    float peak = 0.0f;
    for (int64_t j = 0; j < count; ++j)
    {
        int64_t k = (end - count + j) % size;
        // The C++ remainder keeps the dividend's sign, so a negative index is shifted back into
        // range.
        if (k < 0)
            k += size;
        const float l = left[(size_t) k];
        const float r = right[(size_t) k];
        audio.setSample (0, (int) j, l);
        audio.setSample (1, (int) j, r);
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
    }
    return peak;
}

bool PrintHistory::captureRecentBars (int bars, PrintCapture& out) const
{
    if (! exists())
        return false;

    int64_t blockStart = 0;
    const auto position = readSnapshot (blockStart);
    const double ppq = position.ppqPosition, bpm = position.bpm;
    double beatsPerBar = position.beatsPerBar;
    const bool hasPpq = position.hasPpq, playing = position.playing;
    const int32_t latency = position.latency;
    if (! (beatsPerBar > 0.0) || ! std::isfinite (beatsPerBar))
        beatsPerBar = 4.0;

    const int64_t newest = writePosition.load (std::memory_order_acquire);
    int64_t end = newest;
    if (end <= 0)
        return false;

    // c is samples per beat: 120 bpm at 48 kHz gives 0.5 * 48000 = 24000.
    const double c = bpm > 1.0 && std::isfinite (bpm) ? 60.0 / bpm * sampleRate : 0.0;
    bool aligned = false;
    if (playing && hasPpq && c > 0.0 && std::isfinite (ppq))
    {
        // Example: ppq 10.5, the newest sample 12000 after block start, c = 24000, no latency and
        // 4 beats per bar. That gives beat 11.0 and a bar line at beat 8, so end moves back 3 *
        // 24000 = 72000 samples.
        const double beat = (double) (end - latency - blockStart) / c + ppq;
        const double bar = std::floor (beat / beatsPerBar + 1.0e-9);
        end -= (int64_t) std::llround ((beat - bar * beatsPerBar) * c);
        aligned = true;
    }

    int64_t available = std::min ((int64_t) std::floor (sampleRate * lengthSeconds), end);
    // The margin beyond the history covers the bar-line shift and the block being written now.
    // When a bar is longer than the margin (very slow tempos) the capture gets shorter instead
    // of reaching back into samples that are already overwritten.
    const int64_t reserve = std::max<int64_t> (8192, largestBlock.load (std::memory_order_relaxed));
    const int64_t safe = (int64_t) left.size() - (newest - end) - reserve;
    available = std::min (available, std::max<int64_t> (0, safe));
    int64_t count = 0;
    int b = 0;
    if (c > 0.0)
    {
        b = std::max (1, bars);
        // Example: 8 bars of 4 beats at c = 24000 is 768000 samples. With 500000 available, the
        // count halves to 4 bars, 384000 samples.
        while (b > 1 && std::llround (b * beatsPerBar * c) > available)
            b /= 2;
        count = std::llround (b * beatsPerBar * c);
        if (count > available)
        {
            // Not even one bar fits: what is left is no whole number of bars.
            count = available;
            aligned = false;
            b = 0;
        }
    }
    else
    {
        // Without a usable tempo, up to eight seconds of the newest audio are taken.
        count = std::min ((int64_t) (sampleRate * 8.0), available);
        aligned = false;
    }
    if (count <= 0)
        return false;

    const float peak = copyOut (end, count, out.audio);
    out.sampleRate = sampleRate;
    out.bpm = bpm;
    out.bars = b;
    out.barAligned = aligned;
    // A capture is still written when silent, but it reports true only if some sample's magnitude
    // exceeds 1e-5.
    return peak > 1.0e-5f;
}
} // namespace kesh
