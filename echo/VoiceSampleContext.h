#pragma once

#include <cstdint>

namespace kesh::echo
{
/** Engine-wide values of one sample that every voice frame and type stage reads. */
struct VoiceSampleContext
{
    double beat = 0.0;      // musical position of the sample
    double inputLeft = 0.0; // the sanitised input pair
    double inputRight = 0.0;
    double freeze = 0.0;       // total freeze F (manual and automatic)
    double unfrozen = 1.0;     // U = 1 - F
    double manualFreeze = 0.0; // X, the smoothed manual freeze
    double inputGain = 1.0;    // Gi: the input fades out while frozen unless freeze add is on
    double wearHalf = 0.0;     // W = wear / 2
    double wearShape = 0.0;    // Sw = (0.25 wear + 0.75) wear: depth of wow, flutter and voice noise
    double wow = 0.0;          // the two slow wow generators
    double wowFlutter = 0.0;   // all four wow and flutter generators
    double duckGain = 1.0;     // output ducking
    double feedbackDuck = 1.0; // its square root, applied to the feedback
    bool sixteenth = false;    // a sixteenth-note boundary falls on this sample
    int32_t blockIndex = 0;    // the sample's position 0..15 in the output block
};

/** Per-voice inputs of a type's read stage for one sample. */
struct VoiceReadInputs
{
    double delay = 0.0;         // D = delay target + detune, in samples
    double noiseA = 0.0;        // the voice's slow noise, scaled to its depth
    double noiseB = 0.0;        // the voice's fast noise, scaled to its depth
    double reverse = 0.0;       // R = U x reverse amount
    bool spliceTrigger = false; // sixteenth boundary or a pending retrigger
    bool clockTick = false;     // a CLOCK voice ticks this sample
    bool flipped = false;       // the voice's ball is flipped (its control is reversed)
};
} // namespace kesh::echo
