/*
 * Starts and retakes freezes. startFreeze sets the capture length to the time since the last
 * sixteenth note, aims every voice loop at that end, and then starts the copy. retakeFreeze first
 * saves the running capture and loop positions as the previous ones, flips the freeze ring pair
 * and then calls startFreeze, so the old loop keeps reading its own pair while the new copy fills
 * the other.
 */
#include "echo/FreezeStart.h"

#include "echo/EchoConstants.h"
#include "echo/EchoTransport.h"
#include "echo/FreezeCapture.h"
#include "echo/FreezeLoop.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
void setVoiceLoops (EchoVoice (&voices)[numEchoVoices], double captureLength) noexcept
{
    for (auto& v : voices)
    {
        FreezeVoiceState& f = v.freezeLoop;
        f.captureClockRatio = v.clockStage.voiceClockRatio;
        const double length = std::max (8.0, v.delayTarget + v.detune);
        f.loopLen = f.oldLoopLen = length;
        f.loopFadePos = 0;
        // Position is the capture length modulo the loop length, e.g. capture 2500, length 1000
        // gives 500.
        f.loopPos = f.oldLoopPos = wrapLoopPosition (captureLength, length);
    }
}

void startFreeze (FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices], const EchoTransport& t,
                  const EchoConstants& k, int32_t clockShift) noexcept
{
    CaptureState& c = capture.current;
    c.captureLength = 0.0;
    if (t.wasPlaying)
    {
        // The samples since the last sixteenth note (floor keeps this in [0, 1/4 beat) before the song starts too).
        const double fs = k.sampleRate;
        const double beat = t.beatAt (fs);
        // Beat 10.3 gives floor(41.2)/4 = 10.25, so 0.05 beat; at 120 bpm and 48 kHz that is
        // 0.05*0.5*48000 = 1200 samples. Beat −0.1 gives 0.15, still in range.
        const double sinceSixteenth = beat - std::floor (4.0 * beat) / 4.0;
        // A non-finite beat leaves the capture length at 0.
        if (std::isfinite (sinceSixteenth))
            c.captureLength = std::clamp (sinceSixteenth, 0.0, 0.25) * 60.0 / t.bpm * fs;
    }
    c.captureAge = 0;
    capture.captureHold = static_cast<int64_t> (std::ceil (k.loopFadeSamples));
    capture.captureClockShift = clockShift;
    setVoiceLoops (voices, c.captureLength);
    startFreezeCopy (capture, k.sampleRate);
}

void startFreezeCopy (FreezeCapture& capture, double sampleRate) noexcept
{
    CaptureState& c = capture.current;
    c.freezeCopied = 0;
    capture.freezeCopyActive = true;
    c.freezeCopyDone = false;
    // The copy span ends lead + 32 samples after the current captureCount; the start is clamped to
    // 0 when too little has been recorded.
    const auto lead = static_cast<int64_t> (std::ceil (0.02 * sampleRate));
    const auto material = static_cast<int64_t> (std::llround (static_cast<double> (c.captureAge) + c.captureLength));
    c.freezeCopyStart = std::max<int64_t> (0, capture.captureCount + lead - material - capture.freezeCopyLength + 32);
}

void retakeFreeze (FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices], const EchoTransport& t,
                   const EchoConstants& k, int32_t clockShift) noexcept
{
    capture.previous = capture.current;
    for (auto& v : voices)
    {
        v.freezeLoop.prevLoopPos = v.freezeLoop.loopPos;
        v.freezeLoop.prevLoopLen = v.freezeLoop.loopLen;
    }
    capture.captureFadePos = 0;
    // At least 1 sample, because readFreezeLoop divides by this length.
    capture.captureFadeLength = std::max (1, static_cast<int32_t> (0.02 * k.sampleRate));
    // Flipped before startFreeze so the new copy fills the other pair while previous keeps its own
    // index.
    capture.current.freezeRingIndex ^= 1;
    startFreeze (capture, voices, t, k, clockShift);
}
} // namespace kesh::echo
