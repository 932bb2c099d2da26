#include "echo/EchoSampleLoop.h"

#include "echo/CaptureWrite.h"
#include "echo/ControlStep.h"
#include "echo/DuckState.h"
#include "echo/EchoEngine.h"
#include "echo/EchoVoiceProcessing.h"
#include "echo/FreezeState.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceBlockStage.h"
#include "echo/VoiceTypeSwitch.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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
TypeSummary updateTypes (EchoEngine& e) noexcept
{
    TypeSummary t;
    const double step = e.constants.typeFadeStep;
    uint32_t typesPresent = 0; // bit n: some voice has type n
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        EchoVoice& v = e.voices[k];
        const bool follows = e.settings.ballTypeCopy[k] < 0;
        const int wanted = follows ? e.settings.defaultType : e.settings.ballTypeCopy[k];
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
                switchType (e, k, wanted);
                t.switched = true;
            }
        }
        else
        {
            switchType (e, k, wanted);
            v.typeFade = 1.0;
            t.switched = true;
        }
        typesPresent |= 1u << (static_cast<uint32_t> (v.type) & 31u);
    }
    t.tapeOrShimmer = (typesPresent & ((1u << typeTape) | (1u << typeShimmer))) != 0;
    t.splice = (typesPresent & (1u << typeSplice)) != 0;
    return t;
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

    const double fs = e.constants.sampleRate;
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

        // 3-4: type changes, freeze
        const TypeSummary types = updateTypes (e);
        s.freeze = stepFreeze (e.freezing, e.capture, e.voices, e.settings, e.constants, e.control.anyVoiceInMotion, s);

        // 5: wow and flutter, only while a TAPE or SHIMMER voice can use them
        if (types.tapeOrShimmer)
            e.wowFlutter.next (s.wow, s.wowFlutter);

        // 6: sixteenth-note boundaries
        if (types.splice || s.freeze > 0.0)
        {
            const double sixteenth = std::floor (s.beat * 4.0);
            const int64_t index = std::fabs (sixteenth) < 9.0e18 ? static_cast<int64_t> (sixteenth) : 0;
            if (index != e.loop.lastSixteenth)
            {
                s.sixteenth = true;
                e.loop.lastSixteenth = index;
            }
        }
        else if (types.switched)
        {
            e.loop.lastSixteenth = std::numeric_limits<int64_t>::min();
        }

        // 7-8: ducking and the scalars of the sample
        const DuckGains duck = stepDucking (e.ducking, e.settings.duck, e.constants.duckAttack, e.control.duckRelease,
                                            s.inputLeft, s.inputRight);
        s.duckGain = duck.output;
        s.feedbackDuck = duck.feedback;
        s.unfrozen = 1.0 - s.freeze;
        s.inputGain = 1.0 - (1.0 - e.freezing.freezeAddAmount) * s.manualFreeze;
        s.wearHalf = 0.5 * e.settings.wear;
        s.wearShape = (0.25 * e.settings.wear + 0.75) * e.settings.wear;

        // 9: the voices
        double sumLeft = 0.0, sumRight = 0.0;
        e.glitchSumLeft = e.glitchSumRight = 0.0;
        for (int k = 0; k < EchoEngine::numVoices; ++k)
            processVoiceSample (e, k, s, sumLeft, sumRight);

        // 10: block stage
        if (++e.loop.blockIndex >= 16)
        {
            e.loop.blockIndex = 0;
            for (int k = 0; k < EchoEngine::numVoices; ++k)
                runVoiceBlockStage (e, k);
        }

        // 11: output limiter
        const double outLeft = limitOutput (sumLeft);
        const double outRight = limitOutput (sumRight);
        left[i] = static_cast<float> (outLeft);
        right[i] = static_cast<float> (outRight);

        // 12: capture
        captureWrite (e.capture, e.freezing, e.settings.freeze, { s.inputLeft, s.inputRight }, { outLeft, outRight },
                      { e.glitchSumLeft, e.glitchSumRight });
    }
}
} // namespace kesh::echo
