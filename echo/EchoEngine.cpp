#include "echo/EchoEngine.h"

#include "echo/ControlStep.h"
#include "echo/DelayGlide.h"
#include "echo/EchoParameterTable.h"
#include "echo/EchoSampleLoop.h"
#include "echo/EchoTime.h"
#include "echo/EchoVoiceProcessing.h"
#include "echo/FreezeStart.h"
#include "echo/GlitchPlayback.h"
#include "echo/SceneCoupling.h"
#include "echo/ShownTypes.h"
#include "echo/VoiceBlockStage.h"
#include "echo/VoiceDormancy.h"
#include "echo/VoiceFilters.h"
#include "echo/VoiceMapping.h"
#include "echo/WearColour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kesh::echo
{
namespace
{
constexpr double placementSmoothMs = 20.0; // how fast a voice's stereo placement follows its pan

template <typename T>
T clampValue (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}

/** Nearest integer of a finite value, halves away from zero, limited to [lo, hi] before conversion. */
int nearestClamped (double v, int lo, int hi) noexcept
{
    const double r = clampValue (std::round (v), static_cast<double> (lo), static_cast<double> (hi));
    return static_cast<int> (r);
}

int64_t ceilToInt (double x) noexcept
{
    return static_cast<int64_t> (std::ceil (x));
}

const char* const typeNames[EchoEngine::numTypes] = { "TAPE", "SPLICE", "CLOCK", "SHIMMER" };
} // namespace

EchoEngine::EchoEngine() noexcept
{
    explosionLatch[0].store (0, std::memory_order_relaxed);
    explosionLatch[1].store (0, std::memory_order_relaxed);
    controls[0].active = true;
    for (int k = 0; k < numVoices; ++k)
        voices[k].index = k;
}

//==============================================================================
void EchoEngine::prepare (double newSampleRate, int maxBlockSize)
{
    (void) maxBlockSize; // the loop works sample by sample; no block-sized buffer is needed

    // A rate that is not a positive finite number leaves the engine as it was; others are limited to
    // the range the ring sizes and time constants are made for.
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;
    const double fs = clampValue (newSampleRate, lowestSampleRate, highestSampleRate);

    prepared = false;

    constants = makeEchoConstants (fs);
    const double characterRate = constants.characterRate;

    capture.allocate (fs, constants.maxDelaySamples);

    wowFlutter.prepare (fs);

    // The voices' noises share the calibration of seed 1 and differ only by their running seed.
    ColouredNoise templateA, templateB;
    const double slopeA = templateA.setup (fs, 1.8, 1.0, 1);
    const double slopeB = templateB.setup (fs, 13.0, 0.8, 1);

    const int64_t mainRingSize = ceilToInt (std::max (0.375 * fs * 2.5 + 5.0 * fs, 10.0 * fs) + 0.02 * fs) + 72;
    const int64_t clockRingSize = ceilToInt (6.0 * characterRate) + 64;
    const int64_t historySize = ceilToInt (0.5 * fs) + 64;
    constexpr double butterworthQ = 0.7071;

    for (int k = 0; k < numVoices; ++k)
    {
        EchoVoice& v = voices[k];
        for (auto& ch : v.channels)
        {
            ch.ring.allocate (mainRingSize);
            ch.clockRing.allocate (clockRingSize);
            ch.historyRing.allocate (historySize);
        }
        SvfState dcBlock;
        setSvf (dcBlock, 35.0, fs, butterworthQ);
        v.dcBlock.setBoth (dcBlock);
        v.clockMask = v.channels[0].clockRing.mask;
        v.silentWrites = allRingsSilent; // freshly allocated rings hold zeros
        v.clockSilentTicks = allRingsSilent;
        v.filterInputs = {}; // every control-rate coefficient is computed afresh

        v.tapeFollower.sampleRate = fs;
        v.shimmerFollower.sampleRate = fs;
        v.clockFollower.sampleRate = fs;
        setStageTimes (v.tapeFollower, 487.0, 165.0, 172.0, 154.0);
        setStageTimes (v.shimmerFollower, 153.0, 153.0, 232.0, 108.0);
        setStageTimes (v.clockFollower, 153.0, 153.0, 232.0, 108.0);

        v.noiseA = templateA;
        v.noiseA.seed = k * 977 + 81;
        v.noiseA.restart();
        v.noiseB = templateB;
        v.noiseB.seed = k * 613 + 119;
        v.noiseB.restart();
        v.noiseADepth = 0.0006 / slopeA;
        v.noiseBDepth = 0.0014 / slopeB;

        v.block.placementFirst.prepare (fs, placementSmoothMs);
        v.block.placementSecond.prepare (fs, placementSmoothMs);
        v.tape.prepare (fs);
        v.shimmer.prepare (fs);
        v.splice.prepare (fs);
        v.clockStage.prepare (fs);
    }
    constants.historyMask = voices[0].channels[0].historyRing.mask;

    explosionLatch[0].store (0, std::memory_order_relaxed);
    explosionLatch[1].store (0, std::memory_order_release);

    prepared = true;
    reset();
}

void EchoEngine::reset()
{
    transport.rewind();
    loop.rewind();

    for (int k = 0; k < numVoices; ++k)
    {
        EchoVoice& v = voices[k];
        v.objectUpdateSample = 0;
        v.levelUpdateSample = 0;
        v.inMotion = false;
        v.type = settings.ballType[k] >= 0 ? settings.ballType[k] : settings.defaultType;
        v.typeFade = 1.0;
        v.clockStage.clockPhase = 0.0;
        v.retrigger = false;
        setGlideTimes (v, glide, constants.sampleRate, transport.bpm, settings.doppler);
    }
    control.lastDoppler = settings.doppler;

    freezing = {};
    freezing.freezeAmount = settings.freeze ? 1.0 : 0.0; // no fade after a reset
    ducking = {};
    control.anyVoiceInMotion = false;
    capture.clear (settings.clockShift);

    wowFlutter.restart();

    control.drive.update (settings.driveDb, false);
    control.clockRatio = clockRatioOf (settings.rangeIndex, settings.clockShift);
    for (int k = 0; k < numVoices; ++k)
    {
        EchoVoice& v = voices[k];
        v.clockStage.voiceClockRatio = control.clockRatio;
        v.clockStage.clockFilterLogFreq = std::log (constants.characterRate * 0.42 / control.clockRatio);
        v.delayTarget = voiceDelayTarget (controls[k], v.objectUpdateSample, constants, transport, settings);
    }

    for (auto& v : voices)
    {
        for (auto& ch : v.channels)
        {
            ch.ring.clear();
            ch.clockRing.clear();
            ch.ringCount = EchoChannel::fullRingCount; // a cleared ring counts as full: no fade-in on reading
        }
        noteMainRingsCleared (v);
        v.clockSilentTicks = allRingsSilent;
        v.clearFilterStates();
        v.noiseA.restart();
        v.noiseB.restart();
        v.tape.reset();
        v.shimmer.reset();
        v.splice.reset();
        v.clockStage.reset();
        v.freezeLoop = {};
        v.glitch.resetRecord();
        v.glitchActive = v.exploded = v.rearmPending = false;
        v.glitchAge = v.glitchEnd = 0;
        v.reverseReader = {};
        v.jumpReverseReader = {};
        v.kickOffset = 0.0;
        v.kickVelocity = 0.0;
        v.pan = 0.0;
        v.panKick = 0.0;
        v.historyIndex = 0;
        v.block.clearBlocks();
    }
    for (int k = 0; k < numVoices; ++k)
    {
        if (prepared)
            restartPlacement (voices[k].block, voicePanPosition (voices[k], controls[k]), controls[k].placementMode);
        publishVoiceState (voices[k], glitchStates[k]);
    }
    publishShownTypes (*this);
}

//==============================================================================
void EchoEngine::setDefaultType (int type)
{
    settings.setDefaultType (type);
}

const char* EchoEngine::getTypeName (int index) const
{
    return index >= 0 && index < numTypes ? typeNames[index] : "";
}

void EchoEngine::setDrive (float normalised)
{
    settings.setRangeFromDrive (normalised);
}

void EchoEngine::setObjects (const EngineObject* newObjects, int count)
{
    const int n = newObjects == nullptr ? 0 : clampValue (count, 0, numVoices);
    for (int i = 0; i < n; ++i)
        objects[i] = newObjects[i];
    objectCount = n;
    objectsSet = true;
    mapObjectsToVoices (controls, voices, voiceEnvironment(), newObjects, count, ballDisabled);
}

void EchoEngine::setBallEnabled (int ball, bool enabled) noexcept
{
    if (ball < 0 || ball >= numVoices || ballDisabled[ball] == ! enabled)
        return;
    ballDisabled[ball] = ! enabled;
    if (objectsSet)
        mapObjectsToVoices (controls, voices, voiceEnvironment(), objects, objectCount, ballDisabled);
}

void EchoEngine::setTransport (double newBpm, double ppqPosition, bool playing)
{
    transport.follow (newBpm, ppqPosition, playing, constants.sampleRate);
}

void EchoEngine::process (float* left, float* right, int numSamples)
{
    // Never prepared (the probe engine) or prepared with a failed allocation: no echoes.
    if (! prepared)
    {
        if (numSamples > 0)
        {
            if (left != nullptr)
                std::memset (left, 0, sizeof (float) * static_cast<size_t> (numSamples));
            if (right != nullptr)
                std::memset (right, 0, sizeof (float) * static_cast<size_t> (numSamples));
        }
        publishShownTypes (*this);
        return;
    }

    // The first call after construction or reset starts every smoothed value at its target.
    if (loop.needsFullInit)
    {
        loop.needsFullInit = false;
        runFirstCallInitialisation (control, glide, voices, controls, constants, transport, settings);
    }

    if (numSamples < 1)
        return;
    renderEchoSamples (*this, left, right, numSamples);
    publishShownTypes (*this);
}

double EchoEngine::getTailSeconds() const
{
    if (settings.freeze || freezing.autoFrozen || freezing.autoFreezeAmount > 0.0)
        return maxTailSeconds;

    const double wearHalf = 0.5 * settings.wear;
    double tail = 0.0;
    for (int k = 0; k < numVoices; ++k)
    {
        const EchoVoice& v = voices[k];
        const VoiceControl& c = controls[k];
        if (v.glitchActive)
        {
            tail = std::max (tail, static_cast<double> (v.glitchEnd - v.glitchAge) / constants.sampleRate);
        }
        else if (c.active && ! v.exploded)
        {
            // The gain of one repeat, from everything the loop multiplies it by: the height (as far ahead as the
            // loop extrapolates a rising one), the feedback setting, the dub throws, the short-delay easing and
            // the largest gain of the wear colour. The feedback duck only ever lowers it.
            const double h = std::clamp (std::max (c.level, c.level + c.levelVelocity * 0.1), 0.0, 1.0);
            const double amount =
                feedbackAmountTarget (h, settings.feedback, std::max (settings.dubThrow, c.dubAmount));
            const double d = (v.delayTarget + v.detune) / constants.sampleRate;
            const double g =
                amount / fullFeedbackAmount * shortDelayFeedbackScale (d) * wearColourGainLimit (v.type, wearHalf);
            if (g >= 0.999)
                return maxTailSeconds; // repeats that do not decay (or take longer than the longest tail)
            const double repeats = g < 0.001 ? 1.0 : 1.0 - 60.0 / (20.0 * std::log10 (g)); // to fall by 60 dB
            tail = std::max (tail, repeats * d);
        }
    }
    return std::min (tail + 0.1, maxTailSeconds);
}

int EchoEngine::getNumParameters() const
{
    return numEchoParameters;
}

EngineParameterInfo EchoEngine::getParameterInfo (int index) const
{
    return echoParameterInfo (index);
}

void EchoEngine::setParameter (int index, float value)
{
    // NaN or infinity never reaches the state: the previous setting stays.
    if (! std::isfinite (value))
        return;
    const double v = value;

    const int ball = ballOfTypeParameter (index);
    if (ball >= 0)
    {
        settings.setBallType (ball, nearestClamped (v, -1000, 1000) - 1);
        return;
    }

    switch (index)
    {
        case paramDrive: settings.driveDb = clampValue (v, 0.0, 18.0); break;
        case paramDuck: settings.duck = clampValue (v, 0.0, 1.0); break;
        case paramWear: settings.wear = clampValue (v, 0.0, 2.0); break;
        case paramDoppler: settings.doppler = clampValue (v, 0.0, 1.0); break;
        case paramFreeze:
        {
            const bool on = v >= 0.5;
            if (on && ! settings.freeze)
            {
                if (freezing.autoFreezeAmount > 0.0)
                {
                    // The held automatic freeze becomes the manual one: only its copy starts.
                    freezing.autoFrozen = false;
                    startFreezeCopy (capture, constants.sampleRate);
                }
                else
                {
                    startFreeze (capture, voices, transport, constants, settings.clockShift);
                }
            }
            settings.freeze = on; // switching off only clears the flag; the loop fades out
            break;
        }
        case paramClock: settings.clockShift = nearestClamped (v, 0, 3); break;
        case paramPan: settings.flyBy = v < 0.5; break;
        case paramDubThrow: settings.dubThrow = clampValue (v, 0.0, 1.0); break;
        case paramFeedback: settings.feedback = clampValue (v, 0.0, 1.0); break;
        case paramAutoFreeze: settings.autoFreeze = v >= 0.5; break;
        case paramFreezeAdd:
        {
            const bool on = v >= 0.5;
            if (on == settings.freezeAdd)
                break;
            settings.freezeAdd = on;
            if (! on && settings.freeze && freezing.freezeAmount >= 1.0)
                retakeFreeze (capture, voices, transport, constants,
                              settings.clockShift); // what was added stays in the freeze, cross-faded from the old loop
            break;
        }
        case paramCollide: settings.collideMode = nearestClamped (v, 0, 2); break;
        default: break; // outside the table: nothing
    }
}

void EchoEngine::handleSceneEvent (const SceneEvent& event)
{
    kesh::echo::handleSceneEvent (voices, controls, voiceEnvironment(), event);
}

} // namespace kesh::echo
