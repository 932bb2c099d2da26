/*
 * Counts how many zeros a silent voice has written in a row, decides from that count when the
 * voice is dormant, and then advances a dormant voice's positions, counts and countdowns without
 * writing samples. The silent path calls countSilentWrite and countSilentClockTick, and
 * noteMainRingsCleared corrects the count after a clear. voiceIsDormant compares the counts with
 * the ring sizes, and skipDormantSamples and tickDormantClock then stand in for the per-sample
 * path.
 */
#include "echo/VoiceDormancy.h"

#include "echo/EchoTypes.h"
#include "echo/EchoVoice.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceSampleContext.h"
#include "echo/types/ClockRead.h"

#include <algorithm>
#include <cstdint>

namespace kesh::echo
{
namespace
{
/** Zeros in a row after which every entry of the voice's main and history rings is zero. */
int64_t writesToSilence (const EchoVoice& v) noexcept
{
    // Clock rings are left out here, because clockSilentTicks covers them separately in
    // voiceIsDormant.
    int64_t n = 0;
    for (const EchoChannel& ch : v.channels)
        n = std::max ({ n, static_cast<int64_t> (ch.ring.size()), static_cast<int64_t> (ch.historyRing.size()) });
    return n;
}

bool blocksAreZero (const VoiceBlock& b) noexcept
{
    for (int i = 0; i < 16; ++i)
        if (b.midBlock[0][i] != 0.0f || b.midBlock[1][i] != 0.0f || b.sideBlock[i] != 0.0f
            || b.processedBlock[0][i] != 0.0f || b.processedBlock[1][i] != 0.0f || b.sideDelayed[i] != 0.0f)
            return false;
    return true;
}
} // namespace

void countSilentWrite (EchoVoice& v) noexcept
{
    // The count stops at allRingsSilent, so it never overflows however long the voice stays
    // silent.
    if (v.silentWrites < allRingsSilent)
        ++v.silentWrites;
}

void countSilentClockTick (EchoVoice& v) noexcept
{
    if (v.clockSilentTicks < allRingsSilent)
        ++v.clockSilentTicks;
}

void noteMainRingsCleared (EchoVoice& v) noexcept
{
    // What the history rings still need, as zeros in a row counted towards the largest ring.
    int64_t historySize = 0;
    for (const EchoChannel& ch : v.channels)
        historySize = std::max (historySize, static_cast<int64_t> (ch.historyRing.size()));
    // Zeros already written also count towards the history rings. With a largest ring of 8192,
    // history rings of 4096 and 1000 writes, 3096 zeros are still needed, so the count becomes
    // 8192 - 3096 = 5096 and dormancy comes after those same 3096 zeros.
    const int64_t historyNeeds = std::max (int64_t { 0 }, historySize - v.silentWrites);
    v.silentWrites = historyNeeds == 0 ? allRingsSilent : writesToSilence (v) - historyNeeds;
}

bool voiceIsDormant (const EchoVoice& v, const VoiceControl& c, int wantedType) noexcept
{
    const bool clockRingsSilent = v.type != typeClock
        || (v.clockSilentTicks >= v.channels[0].clockRing.size()
            && v.clockSilentTicks >= v.channels[1].clockRing.size());
    // A ball counts as quiet while it is inactive or exploded. A type differing from wantedType
    // keeps the voice on the per-sample path.
    return v.presence == 0.0 && ! v.glitchActive && ! (c.active && ! v.exploded) && v.type == wantedType
        && v.block.asleep && v.silentWrites >= writesToSilence (v) && clockRingsSilent && blocksAreZero (v.block);
}

void skipDormantSamples (EchoVoice& v, int numSamples, int32_t historyMask) noexcept
{
    const int32_t n = numSamples;
    if (v.type != typeClock)
    {
        // Each countdown falls by the whole block at once, floored at zero, which leaves the same
        // value as n single decrements.
        if (v.bounceHalfSpeed > 0)
            v.bounceHalfSpeed = std::max (0, v.bounceHalfSpeed - n);
        if (v.bounceSwap > 0)
            v.bounceSwap = std::max (0, v.bounceSwap - n);
        v.retrigger = false;
    }
    for (EchoChannel& ch : v.channels)
    {
        if (ch.ring.isAllocated())
            ch.ring.writeIndex = (ch.ring.writeIndex + n) & ch.ring.mask;
        if (ch.ringCount < EchoChannel::fullRingCount)
            ch.ringCount = std::min (EchoChannel::fullRingCount, ch.ringCount + n);
        if (ch.historyRing.isAllocated())
            ch.historyRing.writeIndex = (ch.historyRing.writeIndex + n) & ch.historyRing.mask;
    }
    v.historyIndex = (v.historyIndex + n) & historyMask;
    v.silentWrites = std::min (allRingsSilent, v.silentWrites + n);
}

void tickDormantClock (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s) noexcept
{
    const bool tick = clockTick (v, env, s);
    if (v.bounceHalfSpeed > 0)
        --v.bounceHalfSpeed;
    if (v.bounceSwap > 0)
        --v.bounceSwap;
    v.retrigger = false;
    // The clock rings move only on a tick, one step per tick, as one silent zero written at that
    // tick would move them.
    if (! tick)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        DelayRing& ring = v.channels[ch].clockRing;
        if (ring.isAllocated())
            ring.writeIndex = (ring.writeIndex + 1) & ring.mask;
        if (v.clockStage.clockCount[ch] < ClockVoiceState::maxClockCount)
            ++v.clockStage.clockCount[ch];
    }
    countSilentClockTick (v);
}
} // namespace kesh::echo
