#include "echo/EchoSampleLoop.h"

#include "echo/CaptureWrite.h"
#include "echo/ControlStep.h"
#include "echo/DuckState.h"
#include "echo/EchoEngine.h"
#include "echo/EchoVoiceProcessing.h"
#include "echo/FreezeState.h"
#include "echo/VoiceBlockStage.h"
#include "echo/VoiceDormancy.h"
#include "echo/VoiceFilters.h"
#include "echo/VoiceTypeSwitch.h"
#include "echo/blocks/OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kesh::echo
{
namespace
{
/** An input sample as the engine takes it: anything that is not a finite number is silence. */
double sanitisedInput (float x) noexcept
{
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}

struct TypeSummary
{
    bool switched = false;
    bool tapeOrShimmer = false;
    bool splice = false;
};

/** Type changes: a sounding voice (or one that follows the global type) fades out over 8 ms, switches and
    fades back in; a silent voice with its own type switches at once. */
TypeSummary updateVoiceTypes (EchoVoice (&voices)[numEchoVoices], const VoiceControl (&controls)[numEchoVoices],
                              const VoiceEnvironment& env) noexcept
{
    TypeSummary t;
    const EchoSettings& settings = env.settings;
    const double step = env.constants.typeFadeStep;
    uint32_t typesPresent = 0; // bit n: some voice has type n
    for (int k = 0; k < numEchoVoices; ++k)
    {
        EchoVoice& v = voices[k];
        const bool follows = settings.ballTypeCopy[k] < 0;
        const int wanted = follows ? settings.defaultType : settings.ballTypeCopy[k];
        if (wanted == v.type)
        {
            v.typeFade = std::min (1.0, v.typeFade + step);
        }
        else if (follows || v.presence != 0.0 || v.glitchActive)
        {
            v.typeFade -= step;
            if (v.typeFade <= 0.0)
            {
                v.typeFade = 0.0;
                switchType (v, wanted, controls[k], env);
                t.switched = true;
            }
        }
        else
        {
            switchType (v, wanted, controls[k], env);
            v.typeFade = 1.0;
            t.switched = true;
        }
        typesPresent |= 1u << (static_cast<uint32_t> (v.type) & 31u);
    }
    t.tapeOrShimmer = (typesPresent & ((1u << typeTape) | (1u << typeShimmer))) != 0;
    t.splice = (typesPresent & (1u << typeSplice)) != 0;
    return t;
}

/** The summary of a block in which every voice already has the type it wants at full fade: no voice can
    switch or fade within it (the types change only between blocks), so updateVoiceTypes would change nothing
    and return this every sample. Returns false when some voice is switching or fading in. */
bool settledTypes (const EchoVoice (&voices)[numEchoVoices], const EchoSettings& settings, TypeSummary& t) noexcept
{
    uint32_t typesPresent = 0;
    for (int k = 0; k < numEchoVoices; ++k)
    {
        const EchoVoice& v = voices[k];
        const int wanted = settings.ballTypeCopy[k] < 0 ? settings.defaultType : settings.ballTypeCopy[k];
        if (v.type != wanted || v.typeFade != 1.0)
            return false;
        typesPresent |= 1u << (static_cast<uint32_t> (v.type) & 31u);
    }
    t = {};
    t.tapeOrShimmer = (typesPresent & ((1u << typeTape) | (1u << typeShimmer))) != 0;
    t.splice = (typesPresent & (1u << typeSplice)) != 0;
    return true;
}

/** Whether a sixteenth note begins at this beat, watched only while a SPLICE voice or a freeze needs it; when
    nothing watches and a voice switched type, the last sixteenth is forgotten. */
bool sixteenthBoundary (EchoLoopState& loop, double beat, bool watched, bool switched) noexcept
{
    if (watched)
    {
        const double sixteenth = std::floor (beat * 4.0);
        const int64_t index = std::fabs (sixteenth) < 9.0e18 ? static_cast<int64_t> (sixteenth) : 0;
        if (index == loop.lastSixteenth)
            return false;
        loop.lastSixteenth = index;
        return true;
    }
    if (switched)
        loop.lastSixteenth = EchoLoopState::noSixteenth;
    return false;
}
} // namespace

void renderEchoSamples (EchoEngine& e, float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr)
        left = right;
    if (right == nullptr)
        right = left;
    if (left == nullptr)
        return;

    const VoiceEnvironment env = e.voiceEnvironment();
    const double fs = e.constants.sampleRate;

    // Dormant voices stay dormant through the block: their samples are skipped at once, and the loop below
    // runs only the voices that can sound.
    // Their clocks run on: a dormant CLOCK voice only ticks.
    int awake[EchoEngine::numVoices];
    int numAwake = 0;
    int dormantClocks[EchoEngine::numVoices];
    int numDormantClocks = 0;
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        const int wanted = e.settings.ballTypeCopy[k] < 0 ? e.settings.defaultType : e.settings.ballTypeCopy[k];
        if (voiceIsDormant (e.voices[k], e.controls[k], wanted))
        {
            skipDormantSamples (e.voices[k], numSamples, e.constants.historyMask);
            if (e.voices[k].type == typeClock)
                dormantClocks[numDormantClocks++] = k;
        }
        else
        {
            awake[numAwake++] = k;
        }
    }

    TypeSummary settled;
    const bool typesSettled = settledTypes (e.voices, e.settings, settled);

    for (int i = 0; i < numSamples; ++i)
    {
        VoiceSampleContext s;
        s.inputLeft = sanitisedInput (left[i]);
        s.inputRight = sanitisedInput (right[i]);

        // 1: control step
        if ((e.loop.controlCounter & 15) == 0)
            runControlStep (e.control, e.glide, e.voices, e.controls, e.glitchStates, e.constants, e.transport,
                            e.settings);
        e.loop.controlCounter = (e.loop.controlCounter + 1) & 0x3fffffff;

        // 2: musical position
        s.beat = e.transport.beatAt (fs);
        ++e.transport.sampleCounter;

        // 3: type changes
        const TypeSummary types = typesSettled ? settled : updateVoiceTypes (e.voices, e.controls, env);

        // 4: freeze amounts and the automatic freeze
        s.freeze = stepFreeze (e.freezing, e.capture, e.voices, e.settings, e.constants, e.control.anyVoiceInMotion, s);

        // 5: wow and flutter, only while a TAPE or SHIMMER voice can use them
        if (types.tapeOrShimmer)
            e.wowFlutter.next (s.wow, s.wowFlutter);

        // 6: sixteenth-note boundary
        s.sixteenth = sixteenthBoundary (e.loop, s.beat, types.splice || s.freeze > 0.0, types.switched);

        // 7: ducking
        const DuckGains duck = stepDucking (e.ducking, e.settings.duck, e.constants.duckAttack, e.control.duckRelease,
                                            s.inputLeft, s.inputRight);
        s.duckGain = duck.output;
        s.feedbackDuck = duck.feedback;

        // 8: the scalars of the sample
        s.unfrozen = 1.0 - s.freeze;
        s.inputGain = 1.0 - (1.0 - e.freezing.freezeAddAmount) * s.manualFreeze;
        s.wearHalf = 0.5 * e.settings.wear;
        s.wearShape = (0.25 * e.settings.wear + 0.75) * e.settings.wear;
        s.blockIndex = e.loop.blockIndex;

        // 9: the voices
        VoiceSums sums;
        for (int a = 0; a < numAwake; ++a)
        {
            const int k = awake[a];
            processVoiceSample (e.voices[k], e.controls[k], env, s, sums);
        }
        for (int a = 0; a < numDormantClocks; ++a)
            tickDormantClock (e.voices[dormantClocks[a]], env, s);

        // 10: block stage, every 16 samples
        if (++e.loop.blockIndex >= 16)
        {
            e.loop.blockIndex = 0;
            for (int a = 0; a < numAwake; ++a)
            {
                const int k = awake[a];
                EchoVoice& v = e.voices[k];
                runVoiceBlockStage (v.block, voicePanPosition (v, e.controls[k]), e.controls[k].placementMode);
            }
        }

        // 11: output limiter
        const double outLeft = limitOutput (sums.left);
        const double outRight = limitOutput (sums.right);
        left[i] = static_cast<float> (outLeft);
        right[i] = static_cast<float> (outRight);

        // 12: capture
        captureWrite (e.capture, e.freezing, e.settings.freeze, { s.inputLeft, s.inputRight }, { outLeft, outRight },
                      { sums.glitchLeft, sums.glitchRight });
    }
}
} // namespace kesh::echo
