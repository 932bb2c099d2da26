#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceEnvironment;

/** Interval ratios of the shifted layer. */
inline constexpr double shimmerOctave = 2.0;
inline constexpr double shimmerFifth = 1.4983070768766815;

/** The interval of a SHIMMER voice outside a glitch: an octave, turned into a fifth by a flipped ball or by
    the swap after a BOUNCE collision (both together give the octave back). */
inline double shimmerInterval (int bounceSwap, double reverseAmount) noexcept
{
    return ((bounceSwap < 1) != (reverseAmount > 0.5)) ? shimmerOctave : shimmerFifth;
}

/** The SHIMMER read stage: the plain echo plus a copy shifted up an octave (or a fifth), read by the two-tap
    reader around a slowly slewed centre, band-limited to 150 Hz..7 kHz and driven, that ducks away at the
    echo's transients. SHIMMER is never read reversed.
    Returns the pair that is fed back; while a glitch with a dry mix runs, the heard pair differs and is
    handed to the glitch chain in the glitch record's typePair. */
StereoSample readShimmer (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                          const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
