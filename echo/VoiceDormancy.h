#pragma once

#include <cstdint>

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;
struct VoiceSampleContext;

/** A silent voice writes one zero per sample into its main and history rings (both channels), so that they
    hold nothing old when it sounds again. Once it has written as many zeros in a row as its largest ring
    holds, every entry is zero and further zeros change nothing: the voice is dormant and a whole host block
    of it reduces to advancing its write positions and counts, which is what the per-sample path would have
    left. `silentWrites` on the voice counts those zeros. */
inline constexpr int64_t allRingsSilent = int64_t { 1 } << 50;

/** The silent path wrote one zero into every main and history ring. */
void countSilentWrite (EchoVoice& v) noexcept;

/** The silent path of a CLOCK voice wrote one zero into both clock rings at a tick. */
void countSilentClockTick (EchoVoice& v) noexcept;

/** The voice's main rings were just cleared (its history rings were not). */
void noteMainRingsCleared (EchoVoice& v) noexcept;

/** Whether voice v stays silent through the whole of the next host block and only writes zeros onto zeros:
    it is not sounding nor about to (presence 0, no glitch, its ball inactive or exploded), it has no type
    change pending (`wantedType`), its output stage is asleep, and its rings (the clock rings too, for a CLOCK
    voice) hold only zeros. Nothing inside a host block can wake such a voice: only the field's objects, scene
    events and parameters can, and they arrive between blocks. */
bool voiceIsDormant (const EchoVoice& v, const VoiceControl& c, int wantedType) noexcept;

/** What `numSamples` samples of the silent path leave in a dormant voice's main and history rings: their
    positions and counts advance; no sample is written, since every one would be a zero onto a zero. A voice
    of another type than CLOCK also has its countdowns run down here; a CLOCK voice's run down sample by
    sample in tickDormantClock, since its clock reads them. `historyMask` is the engine's mask of the voice's
    history position. */
void skipDormantSamples (EchoVoice& v, int numSamples, int32_t historyMask) noexcept;

/** One sample of a dormant CLOCK voice: its clock runs on as it does while silent (the tick, then the
    countdowns), and a tick advances the clock rings' positions and counts without writing their zero. */
void tickDormantClock (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s) noexcept;
} // namespace kesh::echo
