#pragma once

#include "echo/EchoChannel.h"
#include "echo/EchoTypes.h"
#include "echo/FreezeVoiceState.h"
#include "echo/GlitchVoiceState.h"
#include "echo/VoiceBlock.h"
#include "echo/blocks/ColouredNoise.h"
#include "echo/blocks/MotionFollower.h"
#include "echo/blocks/ReverseReader.h"
#include "echo/blocks/StageFollower.h"
#include "echo/blocks/SvfPair.h"
#include "echo/types/ClockVoiceState.h"
#include "echo/types/ShimmerVoiceState.h"
#include "echo/types/SpliceVoiceState.h"
#include "echo/types/TapeVoiceState.h"

#include <cstdint>
#include <limits>

namespace kesh::echo
{
/** The engine's eight voices, one per ball of the field. */
inline constexpr int numEchoVoices = 8;

/** The inputs that the voice's control-rate filter coefficients were last computed from (NaN: none yet). */
struct VoiceFilterInputs
{
    double lowCutLog = std::numeric_limits<double>::quiet_NaN();
    double highCutLog = std::numeric_limits<double>::quiet_NaN();
    int32_t highCap = -1; // the clock shift that caps the high cut, 0 for none
    double delayMs = std::numeric_limits<double>::quiet_NaN();
    double sampleRate = std::numeric_limits<double>::quiet_NaN();
};

/** One echo voice (one per ball): its two channels, glide followers, wow noises and frame state, the state of
    each type stage, its freeze loop and glitch, and its output blocks. The voice's stages work on it with a
    read-only view of the engine around it (VoiceEnvironment). */
struct EchoVoice
{
    int32_t index = 0; // the voice's ball, 0..7 (set by the engine)

    EchoChannel channels[2];

    // write stage of both channels (lane 0 left, lane 1 right): the ball's band, then a DC blocker
    SvfPair lowCut;
    SvfPair highCut;
    SvfPair dcBlock;

    /** Zeroes the write stage's filter states of both channels; coefficients stay. The type stages' filters
        and envelopes are zeroed by their states' reset(). */
    void clearFilterStates() noexcept
    {
        lowCut.clearState();
        highCut.clearState();
        dcBlock.clearState();
    }

    int32_t clockMask = 0;

    StageFollower tapeFollower;
    StageFollower shimmerFollower;
    StageFollower clockFollower;
    MotionFollower motionFollower;

    // glide of the read position (TAPE and SHIMMER) and the jump crossfade
    double glideTarget = 1000.0;
    double glideVelocity = 0.0;
    double jumpDelay = 1000.0;
    int32_t jumpCount = 0;
    int32_t jumpLength = 0;
    ReverseReader reverseReader;
    ReverseReader jumpReverseReader;

    // band edges (natural logarithms, smoothed at the control rate) and the tone frequency last set
    double lowCutLog = 2.995732273553991;  // ln 20
    double highCutLog = 9.903487552536127; // ln 20000
    double toneHz = 0.0;
    VoiceFilterInputs filterInputs; // what the band, tone and head-bump coefficients were last computed from

    ColouredNoise noiseA;
    ColouredNoise noiseB;
    double noiseADepth = 0.0;
    double noiseBDepth = 0.0;

    // frame
    int32_t type = 0; // 0 TAPE, 1 SPLICE, 2 CLOCK, 3 SHIMMER
    double typeFade = 1.0;
    double presence = 0.0;
    double feedbackAmount = 0.0;
    double gainSmoothed = 1.0;
    double reverseAmount = 0.0;
    double stereoWidth = 1.0;
    double stereoWidthTarget = 1.0;
    double pan = 0.0;
    double panKick = 0.0;
    double delayTarget = 1000.0;
    double detune = 0.0;
    double currentDelay = 1000.0;
    int64_t objectUpdateSample = 0;
    int64_t levelUpdateSample = 0;
    bool inMotion = false;
    double modDepthScale = 1.0;
    double kickOffset = 0.0;
    double kickVelocity = 0.0;
    bool retrigger = false;
    int32_t bounceHalfSpeed = 0;
    int32_t bounceSwap = 0;
    int32_t forcedJumps = 0;

    // glitch (collision burst)
    bool glitchActive = false;
    bool exploded = false;
    bool rearmPending = false;
    int64_t glitchAge = 0;
    int64_t glitchEnd = 0;

    // output stage
    double outputPeak = 0.0;
    double outputMeanSquare = 0.0;
    int32_t historyIndex = 0;
    int64_t silentWrites = 0;     // zeros written in a row by the silent path (VoiceDormancy)
    int64_t clockSilentTicks = 0; // zeros the silent path wrote in a row into the clock rings (VoiceDormancy)

    // the type stages' own state
    TapeVoiceState tape;
    FreezeVoiceState freezeLoop;
    GlitchVoiceState glitch;
    ShimmerVoiceState shimmer;
    SpliceVoiceState splice;
    ClockVoiceState clockStage;

    // the output blocks and their stereo placement
    VoiceBlock block;
};
} // namespace kesh::echo
