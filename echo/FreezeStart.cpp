#include "echo/FreezeStart.h"

#include "echo/EchoEngine.h"
#include "echo/FreezeLoop.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
void setVoiceLoops (EchoEngine& e, double captureLength) noexcept
{
    for (auto& v : e.voices)
    {
        FreezeVoiceState& f = v.freezeLoop;
        f.captureClockRatio = v.voiceClockRatio;
        const double length = std::max (8.0, v.delayTarget + v.detune);
        f.loopLen = f.oldLoopLen = length;
        f.loopFadePos = 0;
        f.loopPos = f.oldLoopPos = wrapLoopPosition (captureLength, length);
    }
}

void startFreeze (EchoEngine& e) noexcept
{
    e.captureLength = 0.0;
    if (e.transport.wasPlaying)
    {
        // The samples since the last sixteenth note (floor keeps this in [0, 1/4 beat) before the song starts too).
        const double fs = e.constants.sampleRate;
        const double beat = e.transport.beatAt (fs);
        const double sinceSixteenth = beat - std::floor (4.0 * beat) / 4.0;
        if (std::isfinite (sinceSixteenth))
            e.captureLength = std::clamp (sinceSixteenth, 0.0, 0.25) * 60.0 / e.transport.bpm * fs;
    }
    e.captureAge = 0;
    e.captureHold = static_cast<int64_t> (std::ceil (e.constants.loopFadeSamples));
    e.captureClockShift = e.settings.clockShift;
    setVoiceLoops (e, e.captureLength);
    startFreezeCopy (e);
}

void startFreezeCopy (EchoEngine& e) noexcept
{
    e.freezeCopied = 0;
    e.freezeCopyActive = true;
    e.freezeCopyDone = false;
    const auto lead = static_cast<int64_t> (std::ceil (0.02 * e.constants.sampleRate));
    const auto material = static_cast<int64_t> (std::llround (static_cast<double> (e.captureAge) + e.captureLength));
    e.freezeCopyStart = std::max<int64_t> (0, e.captureCount + lead - material - e.freezeCopyLength + 32);
}

void retakeFreeze (EchoEngine& e) noexcept
{
    auto& p = e.previousCapture;
    p.captureLength = e.captureLength;
    p.captureAge = e.captureAge;
    p.freezeCopyStart = e.freezeCopyStart;
    p.freezeCopied = e.freezeCopied;
    p.freezeRingIndex = e.freezeRingIndex;
    p.freezeCopyDone = e.freezeCopyDone;
    for (auto& v : e.voices)
    {
        v.freezeLoop.prevLoopPos = v.freezeLoop.loopPos;
        v.freezeLoop.prevLoopLen = v.freezeLoop.loopLen;
    }
    e.captureFadePos = 0;
    e.captureFadeLength = std::max (1, static_cast<int32_t> (0.02 * e.constants.sampleRate));
    e.freezeRingIndex ^= 1;
    startFreeze (e);
}
} // namespace kesh::echo
