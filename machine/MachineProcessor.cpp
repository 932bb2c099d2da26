#include "machine/MachineProcessor.h"

#include "editor/MachineEditor.h"
#include "machine/ParameterLayout.h"
#include "machine/PlatformFolders.h"

#include <cmath>
#include <functional>
#include <stdexcept>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;
constexpr int commandRingSize = 32;

int roundUpToMultipleOf4 (int n)
{
    return (n + 3) & ~3;
}

int nextPowerOfTwoAtLeast (int n)
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

/** An engine parameter reached through the engine's own setter by index. */
std::function<void (MachineEngine&, float)> engineParameterSetter (int index)
{
    return [index] (MachineEngine& engine, float value) { engine.setParameter (index, value); };
}

float sanitiseSample (float x) noexcept
{
    // Non-finite input never reaches the engine's feedback paths or the dry ring.
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout MachineProcessor::makeParameterLayout (MachineDefinition& d)
{
    auto probe = d.makeEngine(); // an empty factory throws std::bad_function_call
    if (probe == nullptr)
        throw std::invalid_argument ("the machine's engine factory made no engine");

    for (int i = 0; i < probe->getNumParameters(); ++i)
    {
        const auto info = probe->getParameterInfo (i);
        const juce::String id (info.id);
        bool listed = false;
        for (const auto& spec : d.extraParams)
            listed = listed || spec.id == id;
        if (listed)
            continue;

        ExtraParamSpec spec;
        spec.id = id;
        spec.name = juce::String (info.name);
        spec.min = info.min;
        spec.max = info.max;
        spec.defaultValue = info.defaultValue;
        spec.isToggle = info.kind == 1;
        spec.apply = engineParameterSetter (i);
        spec.unit = juce::String (info.unit != nullptr ? info.unit : "");
        if (info.kind > 1)
            for (int c = 0; c < info.kind; ++c)
                spec.choices.add (info.choices != nullptr && info.choices[c] != nullptr ? juce::String (info.choices[c])
                                                                                         : juce::String (c));
        spec.applyEveryBlock = true;
        d.extraParams.push_back (std::move (spec));
    }

    if (const auto fault = findDefinitionFault (d); fault.isNotEmpty())
        throw std::invalid_argument (("machine definition: " + fault).toStdString());

    const int sourceChoices = juce::jmax (1, juce::jmax ((int) d.sourceChoiceCount, probe->getNumTypes()));
    return createParameterLayout (d, sourceChoices);
}

MachineProcessor::MachineProcessor (MachineDefinition d)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Machine", makeParameterLayout (d)),
      definition (std::move (d)),
      undo (*this, "BALL")
{
    engine = definition.makeEngine();
    if (engine == nullptr)
        throw std::invalid_argument ("the machine's engine factory made no engine");
    numSourceChoices = juce::jmax (1, juce::jmax ((int) definition.sourceChoiceCount, engine->getNumTypes()));

    cacheParameters();

    if (! definition.sourceResetIds.isEmpty())
    {
        parameters.addParameterListener ("source", this);
        listeningToSource = true;
    }
    if (! definition.isDemoSandbox)
        for (int i = 0; i < numObjects; ++i)
        {
            parameters.addParameterListener (objectParamId (i, "focus"), this);
            parameters.addParameterListener (objectParamId (i, "db"), this);
        }

    if (definition.isDemoSandbox)
        undo.beginDemoHold();
    else
        loadStartupMission();
}

MachineProcessor::~MachineProcessor()
{
    cancelPendingUpdate();
    if (listeningToSource)
        parameters.removeParameterListener ("source", this);
    if (! definition.isDemoSandbox)
        for (int i = 0; i < numObjects; ++i)
        {
            parameters.removeParameterListener (objectParamId (i, "focus"), this);
            parameters.removeParameterListener (objectParamId (i, "db"), this);
        }
    if (undo.getDemoSuspendCount() > 0)
        undo.endDemoHold();
    // The engine goes before the definition whose factory made it.
    engine.reset();
}

std::atomic<float>* MachineProcessor::raw (const juce::String& id) const
{
    return id.isEmpty() ? nullptr : parameters.getRawParameterValue (id);
}

void MachineProcessor::cacheParameters()
{
    bypassParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bypass"));
    driveValue = raw ("drive");
    if (driveValue == nullptr)
        driveValue = &driveFallback;
    sourceValue = raw ("source");
    oversampleValue = raw ("oversample");
    autoLevelValue = raw ("autolevel");
    if (autoLevelValue == nullptr)
        autoLevelValue = &offFallback;
    outputValue = raw ("output");
    mixValue = raw ("mix");
    limitValue = raw ("limit");
    if (limitValue == nullptr)
        limitValue = &offFallback;
    frictionValue = raw ("friction");
    blowUpValue = raw ("blowup");
    respawnValue = definition.respawnParamId != nullptr ? raw (definition.respawnParamId) : nullptr;
    songLockValue = definition.songLockParamId != nullptr ? raw (definition.songLockParamId) : nullptr;
    collideValue = definition.collideParamId != nullptr ? raw (definition.collideParamId) : nullptr;

    for (int i = 0; i < numObjects; ++i)
    {
        auto& o = objectValues[(size_t) i];
        o.focus = raw (objectParamId (i, "focus"));
        o.width = raw (objectParamId (i, "width"));
        o.db = raw (objectParamId (i, "db"));
        o.source = raw (objectParamId (i, "source"));
        if (definition.objectMoveParams)
        {
            auto& m = moveValues[(size_t) i];
            m.depth = raw (objectParamId (i, "movedepth"));
            m.rate = raw (objectParamId (i, "moverate"));
            m.sync = raw (objectParamId (i, "movesync"));
            m.note = raw (objectParamId (i, "movenote"));
        }
    }

    extraValues.clear();
    setupControlIndices.clear();
    for (size_t k = 0; k < definition.extraParams.size(); ++k)
    {
        const auto& spec = definition.extraParams[k];
        extraValues.push_back (raw (spec.id));
        jassert (extraValues.back() != nullptr);
        if (! definition.setupHiddenIds.contains (spec.id))
            setupControlIndices.push_back ((int) k);
    }
}

//==============================================================================
bool MachineProcessor::hostAllowsStartupMission (const juce::String& hostFileName)
{
    for (auto* blocked : { "auval", "pluginval", "scan" })
        if (hostFileName.containsIgnoreCase (blocked))
            return false;
    return true;
}

void MachineProcessor::loadStartupMission()
{
    if (wrapperType == wrapperType_Undefined)
        return;
    if (! hostAllowsStartupMission (hostProgramFileName()))
        return;
    // The default mission is read from the missions folder once missions exist; until then
    // a new processor starts from its parameter defaults.
}

//==============================================================================
const juce::String MachineProcessor::getName() const
{
    return definition.name != nullptr ? juce::String (definition.name) : juce::String();
}

double MachineProcessor::getTailLengthSeconds() const
{
    return engine->getTailSeconds() + 0.1;
}

juce::AudioProcessorEditor* MachineProcessor::createEditor()
{
    return new MachineEditor (*this);
}

int MachineProcessor::getNumPrograms()
{
    return (int) definition.factoryMissions.size() + 1;
}

int MachineProcessor::getCurrentProgram()
{
    return 0;
}

void MachineProcessor::setCurrentProgram (int) {}

const juce::String MachineProcessor::getProgramName (int index)
{
    if (index == 0)
        return "New Mission";
    if (index > 0 && index <= (int) definition.factoryMissions.size())
    {
        const auto* name = definition.factoryMissions[(size_t) index - 1].name;
        return name != nullptr ? juce::String (name) : juce::String();
    }
    return {};
}

void MachineProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MachineProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;
    restoringState.store (true);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    restoringState.store (false);
}

bool MachineProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out == juce::AudioChannelSet::mono())
        return in == juce::AudioChannelSet::mono();
    if (out == juce::AudioChannelSet::stereo())
        return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
    return false;
}

bool MachineProcessor::isBypassed() const
{
    return bypassParam != nullptr && bypassParam->get();
}

//==============================================================================
int MachineProcessor::roundToIndex (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    const double clamped = juce::jlimit (-1.0e6, 1.0e6, (double) value);
    return (int) std::round (clamped);
}

float MachineProcessor::softClip (float x) noexcept
{
    constexpr float knee = 0.76736f;
    constexpr float width = 0.19869006f;
    const float magnitude = std::abs (x);
    if (! (magnitude > knee))
        return x;
    const float shaped = knee + width * std::tanh ((magnitude - knee) / width);
    return x < 0.0f ? -shaped : shaped;
}

void MachineProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    maxBlockSize = juce::jmax (1, maximumBlockSize);

    smoothedMix = -1.0f;
    mixSmoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));

    prepareEngine();

    lastExtraValues.assign (definition.extraParams.size(), std::numeric_limits<float>::quiet_NaN());
    lastMixSent = -1.0f;

    const int window1 = juce::jmax (2, juce::roundToInt (0.005 * sampleRate));
    const int window2 = juce::jmax (2, juce::roundToInt (0.0015 * sampleRate));
    limiterLatency = definition.lookAheadLimiter ? window1 + window2 - 2 : 0;

    workBuffer.setSize (2, roundUpToMultipleOf4 (maxBlockSize), false, true, false);
    resizeDryRing();

    bypassFade = isBypassed() ? 1.0f : 0.0f;
    bypassStep = (float) (1.0 / juce::jmax (1.0, 0.01 * sampleRate));
    autoLevelSmoothing = 1.0 - std::exp (-1.0 / (0.6 * sampleRate));
    autoLevelWet = autoLevelDry = 0.0;
    autoLevelGain = 1.0;

    objectCache.count = -1;
    prepared = true;
    everPrepared = true;
    reportLatency (currentLatency());
}

void MachineProcessor::prepareEngine()
{
    int factor = 1;
    if (oversampleValue == nullptr)
    {
        lastOversampleIndex = -1;
    }
    else
    {
        const int index = roundToIndex (oversampleValue->load());
        lastOversampleIndex = index;
        if (index < 0)
            factor = 1;
        else if (! definition.oversampleChoices.empty())
            factor = juce::jmax (1, (int) definition.oversampleChoices[(size_t) juce::jmin (index, (int) definition.oversampleChoices.size() - 1)].factor);
        else
            factor = index == 0 ? 4 : 1;
    }

    if (factor > 1)
    {
        const auto stages = (size_t) juce::roundToInt (std::log2 ((double) factor));
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            2, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampler->initProcessing ((size_t) maxBlockSize);
        factor = (int) oversampler->getOversamplingFactor();
    }
    else
    {
        oversampler.reset();
    }
    oversamplingFactor = factor;

    engine->prepare ((double) factor * sampleRate, factor * maxBlockSize);
    engine->reset();

    const double oversamplerLatency = oversampler != nullptr ? (double) oversampler->getLatencyInSamples() : 0.0;
    baseLatency = juce::roundToInt ((double) engine->getLatencySamples() / factor + oversamplerLatency);
}

void MachineProcessor::resizeDryRing()
{
    const int size = nextPowerOfTwoAtLeast (juce::jmax (64, maxBlockSize + limiterLatency + baseLatency + 1));
    dryRing.setSize (2, size, false, true, false);
    dryRing.clear();
    dryMask = size - 1;
    dryWriteIndex = 0;
}

int MachineProcessor::currentLatency() const noexcept
{
    const bool limiterOn = definition.showLimitSetting && limitValue->load() >= 0.5f;
    return baseLatency + (limiterOn ? limiterLatency : 0);
}

void MachineProcessor::reportLatency (int latency)
{
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MachineProcessor::handleAsyncUpdate()
{
    if (sourceResetPending.exchange (false))
        resetObjectTypes();

    if (! oversampleChangePending.load())
        return;

    suspendProcessing (true);
    prepareEngine();
    resizeDryRing();
    objectCache.count = -1;
    reportLatency (currentLatency());
    oversampleChangePending.store (false);
    suspendProcessing (false);
}

void MachineProcessor::parameterChanged (const juce::String& id, float)
{
    if (restoringState.load())
        return;

    if (id == "source")
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            resetObjectTypes();
        else
        {
            sourceResetPending.store (true);
            triggerAsyncUpdate();
        }
        return;
    }

    // Object placement from automation of "focus" or "db": handed to the motion simulation.
    if (id.length() < 3 || id[0] != 'z' || id[1] < '1' || id[1] > '8')
        return;
}

void MachineProcessor::resetObjectTypes()
{
    ScopedUndoSuspend suspend (undo);
    juce::Array<juce::RangedAudioParameter*> changed;
    for (const auto& id : definition.sourceResetIds)
        if (auto* p = parameters.getParameter (id))
            if (p->getValue() != p->getDefaultValue())
                changed.add (p);

    for (auto* p : changed)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }
}

//==============================================================================
bool MachineProcessor::pushSceneCommand (const SceneEvent& event) noexcept
{
    const int32_t write = commandWrite.load (std::memory_order_relaxed);
    const int32_t next = (write + 1) % commandRingSize;
    if (next == commandRead.load (std::memory_order_acquire))
        return false;
    commandRing[(size_t) write] = event;
    commandWrite.store (next, std::memory_order_release);
    return true;
}

void MachineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numInputChannels = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOutputChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    for (int ch = juce::jmax (0, numInputChannels); ch < numOutputChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
    if (numOutputChannels == 0 || numSamples == 0 || ! prepared)
        return;

    // A new oversampling choice is rebuilt on the message thread.
    if (oversampleValue != nullptr && roundToIndex (oversampleValue->load()) != lastOversampleIndex
        && ! oversampleChangePending.exchange (true))
        triggerAsyncUpdate();

    std::array<ObjectInput, 8> inputs {};
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& o = objectValues[(size_t) i];
        auto& in = inputs[(size_t) i];
        in.x = o.focus != nullptr ? o.focus->load() : 0.5f;
        in.width = o.width != nullptr ? o.width->load() : 0.12f;
        in.height = o.db != nullptr ? o.db->load() : 0.0f;
        in.type = o.source != nullptr ? roundToIndex (o.source->load()) : 0;
        for (int g = 0; g < 4; ++g)
            in.gesture[g] = gestureValues[(size_t) i][(size_t) g].load (std::memory_order_relaxed);
    }

    // Transport: 120 BPM and 4/4 stand in when the host gives none.
    double blockBpm = 120.0;
    double ppqPosition = 0.0;
    bool playing = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite (*tempo) && *tempo > 0.0)
                blockBpm = *tempo;
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                ppqPosition = *ppq;
            playing = position->getIsPlaying();
        }

    engine->setTransport (blockBpm, ppqPosition, playing);
    bpm.store (blockBpm, std::memory_order_relaxed);

    // Object-menu commands, in the order they were queued.
    for (int32_t read = commandRead.load (std::memory_order_relaxed); read != commandWrite.load (std::memory_order_acquire);)
    {
        const SceneEvent event = commandRing[(size_t) read];
        engine->handleSceneEvent (event);
        read = (read + 1) % commandRingSize;
        commandRead.store (read, std::memory_order_release);
    }

    for (size_t k = 0; k < definition.extraParams.size(); ++k)
    {
        const auto& spec = definition.extraParams[k];
        float v = extraValues[k]->load();
        if (! (spec.applyEveryBlock || k >= lastExtraValues.size() || v != lastExtraValues[k]))
            continue;
        if (k < lastExtraValues.size())
            lastExtraValues[k] = v;
        if (! std::isfinite (v))
            v = spec.defaultValue;
        spec.apply (*engine, spec.minimumIsType && v <= spec.min + 1.0e-6f ? -1.0f : v);
    }

    engine->setDefaultType (sourceValue != nullptr ? roundToIndex (sourceValue->load()) : 0);
    if (definition.driveParamId == nullptr)
        engine->setDrive (juce::jlimit (0.0f, 1.0f, (driveValue->load() + 30.0f) / 78.0f));

    const bool limiterOn = definition.showLimitSetting && limitValue->load() >= 0.5f;
    const bool autoLevelOn = definition.showAutoLevelSetting && autoLevelValue->load() >= 0.5f;
    float mixTarget = mixValue != nullptr ? mixValue->load() * 0.01f : 1.0f;
    if (! std::isfinite (mixTarget))
        mixTarget = definition.mixDefault * 0.01f;
    if (definition.mixHook)
    {
        if (mixTarget != lastMixSent)
        {
            definition.mixHook (*engine, mixTarget);
            lastMixSent = mixTarget;
        }
        mixTarget = 1.0f;
    }
    const float outputDb = outputValue != nullptr ? outputValue->load() : 0.0f;
    const float outputGain = outputDb > -100.0f ? std::pow (10.0f, outputDb * 0.05f) : 0.0f;
    const int latency = currentLatency();
    if (smoothedMix < 0.0f)
        smoothedMix = mixTarget;

    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        processChunk (buffer, numInputChannels, offset, juce::jmin (maxBlockSize, numSamples - offset), inputs,
                      limiterOn, autoLevelOn, mixTarget, outputGain, latency);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MachineProcessor::processChunk (juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int n,
                                     const std::array<ObjectInput, 8>& inputs, bool limiterOn, bool autoLevelOn,
                                     float mixTarget, float outputGain, int latency) noexcept
{
    juce::ignoreUnused (limiterOn);
    float* workL = workBuffer.getWritePointer (0);
    float* workR = workBuffer.getWritePointer (1);
    float* dryL = dryRing.getWritePointer (0);
    float* dryR = dryRing.getWritePointer (1);

    const float* inL = numInputChannels > 0 ? buffer.getReadPointer (0, offset) : nullptr;
    const float* inR = numInputChannels > 1 ? buffer.getReadPointer (1, offset) : inL;

    for (int i = 0; i < n; ++i)
    {
        const float l = inL != nullptr ? sanitiseSample (inL[i]) : 0.0f;
        const float r = inR != nullptr ? sanitiseSample (inR[i]) : 0.0f;
        workL[i] = l;
        workR[i] = r;
        const int w = (dryWriteIndex + i) & dryMask;
        dryL[w] = l;
        dryR[w] = r;
    }

    renderEchoBank (workL, workR, n, inputs);

    const bool keepsDry = definition.mixKeepsDry;
    const double autoCoef = autoLevelSmoothing;
    for (int i = 0; i < n; ++i)
    {
        const int d = (dryWriteIndex + i - baseLatency) & dryMask;
        const float dl = dryL[d];
        const float dr = dryR[d];
        const float wl = workL[i];
        const float wr = workR[i];

        double g = 1.0;
        if (autoLevelOn)
        {
            autoLevelWet += (((double) wl * wl + (double) wr * wr) * 0.5 - autoLevelWet) * autoCoef;
            autoLevelDry += (((double) dl * dl + (double) dr * dr) * 0.5 - autoLevelDry) * autoCoef;
            if (autoLevelWet > 1.0e-10 && autoLevelDry > 1.0e-10)
                g = juce::jlimit (0.25, 4.0, std::sqrt (autoLevelDry / autoLevelWet));
        }
        autoLevelGain += (g - autoLevelGain) * 0.0005;

        if (smoothedMix != mixTarget)
        {
            smoothedMix += (mixTarget - smoothedMix) * mixSmoothing;
            if (std::abs (mixTarget - smoothedMix) < 1.0e-5f)
                smoothedMix = mixTarget;
        }

        const float a = (float) autoLevelGain;
        const float s = smoothedMix;
        if (keepsDry)
        {
            const float dryGain = juce::jmin (1.0f, 2.0f * (1.0f - s));
            workL[i] = (s * a * wl + dryGain * dl) * outputGain;
            workR[i] = (s * a * wr + dryGain * dr) * outputGain;
        }
        else
        {
            workL[i] = ((a * wl - dl) * s + dl) * outputGain;
            workR[i] = ((a * wr - dr) * s + dr) * outputGain;
        }
    }

    if (limiterOn && ! definition.lookAheadLimiter)
        for (int i = 0; i < n; ++i)
        {
            workL[i] = softClip (workL[i]);
            workR[i] = softClip (workR[i]);
        }

    const float target = isBypassed() ? 1.0f : 0.0f;
    float* outL = buffer.getWritePointer (0, offset);
    float* outR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, offset) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        float l = workL[i];
        float r = workR[i];
        if (bypassFade != 0.0f || target != 0.0f)
        {
            if (std::abs (target - bypassFade) <= bypassStep)
                bypassFade = target;
            else
                bypassFade += target > bypassFade ? bypassStep : -bypassStep;
            const int d = (dryWriteIndex + i - latency) & dryMask;
            l += (dryL[d] - l) * bypassFade;
            r += (dryR[d] - r) * bypassFade;
        }
        outL[i] = l;
        if (outR != nullptr)
            outR[i] = r;
    }

    dryWriteIndex = (dryWriteIndex + n) & dryMask;
}

void MachineProcessor::renderEchoBank (float* left, float* right, int numSamples,
                                       const std::array<ObjectInput, 8>& inputs) noexcept
{
    std::array<EngineObject, 8> objects {};
    int count = 0;
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& in = inputs[(size_t) i];
        if (in.height == 0.0f)
            continue;
        auto& o = objects[(size_t) count++];
        o.x = in.x;
        o.height = std::abs (in.height);
        o.width = in.width;
        o.flipped = in.height < 0.0f ? 1 : 0;
        o.index = i;
        o.type = in.type;
        o.velocityX = in.velocityX;
        o.velocityY = in.velocityY;
        for (int g = 0; g < 4; ++g)
            o.gesture[g] = in.gesture[g];
        o.moving = in.moving;
    }

    bool same = count == objectCache.count;
    for (int k = 0; same && k < count; ++k)
    {
        const auto& a = objects[(size_t) k];
        const auto& b = objectCache.objects[(size_t) k];
        same = a.x == b.x && a.height == b.height && a.width == b.width && a.flipped == b.flipped && a.index == b.index
               && a.type == b.type && a.velocityX == b.velocityX && a.velocityY == b.velocityY
               && a.gesture[0] == b.gesture[0] && a.gesture[1] == b.gesture[1] && a.gesture[2] == b.gesture[2]
               && a.gesture[3] == b.gesture[3] && a.moving == b.moving;
    }
    if (! same)
    {
        engine->setObjects (objects.data(), count);
        objectCache.objects = objects;
        objectCache.count = count;
    }

    if (oversampler == nullptr)
    {
        engine->process (left, right, numSamples);
        return;
    }

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    auto up = oversampler->processSamplesUp (block);
    engine->process (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
    oversampler->processSamplesDown (block);
}
} // namespace kesh

//==============================================================================
