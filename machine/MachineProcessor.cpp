#include "machine/MachineProcessor.h"

#include "editor/MachineEditor.h"
#include "machine/MissionStore.h"
#include "machine/ParameterLayout.h"
#include "machine/PlatformFolders.h"
#include "machine/core/MotionText.h"
#include "machine/core/SyncDivision.h"
#include "scenes/MachineScene.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;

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
      parameters (*this, nullptr, "Machine", makeParameterLayout (d)), definition (std::move (d)), undo (*this, "BALL")
{
    engine = definition.makeEngine();
    if (engine == nullptr)
        throw std::invalid_argument ("the machine's engine factory made no engine");
    numSourceChoices = juce::jmax (1, juce::jmax ((int) definition.sourceChoiceCount, engine->getNumTypes()));

    motion.configure (definition.motionConfig, definition.explodingCollisions, definition.collisionGlitchEnd);
    demoCapable = definition.makeDemoScript && ! definition.isDemoSandbox;

    cache.cacheParameters (parameters, definition);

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
        missions.loadStartupMission();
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
    demo.stop();
    // The engine goes before the definition whose factory made it.
    engine.reset();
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
    return cache.bypassParam != nullptr && cache.bypassParam->get();
}

//==============================================================================
// What the user interface reaches

MachineProcessor& MachineProcessor::heardProcessor() noexcept
{
    auto* box = demo.isRunning() ? demo.getSandbox() : nullptr;
    return box != nullptr ? *box : *this;
}

juce::AudioProcessorValueTreeState& MachineProcessor::getValueTreeState()
{
    return heardProcessor().parameters;
}

std::unique_ptr<MachineScene> MachineProcessor::createScene (MachineEditor& editor)
{
    if (definition.makeScene)
        return definition.makeScene (editor, *this);
    return nullptr;
}

int MachineProcessor::requestScopeCapture()
{
    auto& heard = heardProcessor();
    const int budget = (int) (heard.sampleRate * 0.3);
    heard.scope.captureBudget.store (budget, std::memory_order_relaxed);
    return budget;
}

ScopeBuffer MachineProcessor::getScopeBuffer()
{
    return heardProcessor().scope.view();
}

juce::RangedAudioParameter* MachineProcessor::getObjectParameter (int object, const char* name)
{
    if (object < 0 || object > 7 || name == nullptr)
        return nullptr;
    return getValueTreeState().getParameter (objectParamId (object, name));
}

const char* MachineProcessor::getTypeName (int type) const
{
    return type >= 0 && type < engine->getNumTypes() ? engine->getTypeName (type) : "-";
}

bool MachineProcessor::formatDriveValue (float value, std::string& text) const
{
    if (! definition.driveText)
        return false;
    if (definition.driveParamId == nullptr)
        value = (value + 30.0f) / 78.0f;
    text = definition.driveText (juce::jlimit (0.0f, 1.0f, std::isfinite (value) ? value : 0.0f));
    return true;
}

const char* MachineProcessor::getCharacterLabel (int index) const
{
    return definition.characterLabel (juce::jlimit (0, getNumCharacters() - 1, index));
}

const char* MachineProcessor::getCharacterParamId() const
{
    return definition.characterParamId != nullptr ? definition.characterParamId : "character";
}

const char* MachineProcessor::getDriveParamId() const
{
    return definition.driveParamId != nullptr ? definition.driveParamId : "drive";
}

const char* MachineProcessor::getCharacterTitle() const
{
    return definition.characterTitle != nullptr ? definition.characterTitle : "CHARACTER";
}

const char* MachineProcessor::getEqParamId() const
{
    return definition.eqParamId != nullptr ? definition.eqParamId : "eq";
}

std::string MachineProcessor::getEqLabel (bool on) const
{
    if (on)
        return definition.eqOnLabel != nullptr ? definition.eqOnLabel : "EQ: ATTACK ZONES BOOST";
    return definition.eqOffLabel != nullptr ? definition.eqOffLabel : "EQ OFF";
}

DisplayOptions MachineProcessor::getDisplayOptions() const
{
    DisplayOptions options;
    options.flags = definition.displayOptions;
    return options;
}

const char* MachineProcessor::getOutputParamId() const
{
    return definition.outputParamId != nullptr ? definition.outputParamId : "output";
}

std::string MachineProcessor::formatOutputValue (float value) const
{
    return definition.outputText ? definition.outputText (value) : std::string();
}

PanelLabels MachineProcessor::getPanelLabels() const
{
    return { definition.panelLabels[0], definition.panelLabels[1], definition.panelLabels[2],
             definition.panelLabels[3] };
}

DemoScript MachineProcessor::getDemoScript() const
{
    if (! definition.makeDemoScript || definition.isDemoSandbox)
        return {};
    return definition.makeDemoScript();
}

//==============================================================================
// SETUP controls

int MachineProcessor::getNumSetupControls() const
{
    return setup.getNumSetupControls();
}

std::vector<int> MachineProcessor::getSetupControlOrder() const
{
    return setup.getSetupControlOrder();
}

std::vector<int> MachineProcessor::getSetupTopControls() const
{
    return setup.getSetupTopControls();
}

std::string MachineProcessor::getSetupControlText (int control) const
{
    return setup.getSetupControlText (control);
}

void MachineProcessor::stepSetupControl (int control)
{
    setup.stepSetupControl (control);
}

//==============================================================================
// Preparation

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

    printHistory.prepare (sampleRate, definition.printHistorySeconds);

    smoothedMix = -1.0f;
    mixSmoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));

    prepareEngine();

    motion.prepare (sampleRate, ! everPrepared);

    if (demoCapable)
        demo.prepare (sampleRate, maxBlockSize);

    lastExtraValues.assign (definition.extraParams.size(), std::numeric_limits<float>::quiet_NaN());
    lastMixSent = -1.0f;
    lastExplodedMask = -1;

    prepareBlowUp (blowUp, sampleRate, definition.blowUpLevelMatch);
    outputStage.prepare (sampleRate);
    limiterLatency = definition.lookAheadLimiter ? outputStage.getLatencySamples() : 0;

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
    if (cache.oversampleValue == nullptr)
    {
        lastOversampleIndex = -1;
    }
    else
    {
        const int index = roundToIndex (cache.oversampleValue->load());
        lastOversampleIndex = index;
        if (index < 0)
            factor = 1;
        else if (! definition.oversampleChoices.empty())
            factor = juce::jmax (
                1,
                (int) definition
                    .oversampleChoices[(size_t) juce::jmin (index, (int) definition.oversampleChoices.size() - 1)]
                    .factor);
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
    const bool limiterOn = definition.showLimitSetting && cache.limitValue->load() >= 0.5f;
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

    // Automation of an object's "focus" or "db" places the object for the motion simulation.
    if (id.length() < 3 || id[0] != 'z' || id[1] < '1' || id[1] > '8')
        return;
    const int k = id[1] - '1';
    const auto& o = cache.objectValues[(size_t) k];
    if (o.focus == nullptr || o.db == nullptr)
        return;
    const float h = o.db->load();
    if (h == 0.0f || ! std::isfinite (h))
        return;
    motion.setPlacement (k, (double) o.focus->load(), (double) std::abs (h), h < 0.0f ? -1 : 1);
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

void MachineProcessor::postMotionEvent (const MotionEvent& event, bool quiet)
{
    auto& heard = heardProcessor();
    auto& tree = heard.parameters;
    if (event.type == MotionEvent::giveMove && event.object >= 0 && event.object < 8 && ! event.keepMoveParams
        && definition.objectMoveParams)
    {
        const auto values = legacyMoveParameters (event.moveLength, event.moveAmount);
        const std::pair<const char*, float> writes[] = {
            { "movedepth", values.depth },
            { "moverate", values.rate },
            { "movesync", values.sync },
            { "movenote", values.note },
        };
        for (const auto& [name, value] : writes)
            if (auto* p = tree.getParameter (objectParamId (event.object, name)))
            {
                if (! quiet)
                    p->beginChangeGesture();
                p->setValueNotifyingHost (p->convertTo0to1 (value));
                if (! quiet)
                    p->endChangeGesture();
            }
    }
    heard.motion.pushMotionEvent (event);
}

void MachineProcessor::setObjectGesture (int object, int index, float value) noexcept
{
    sceneInbox.setObjectGesture (object, index, value);
}

bool MachineProcessor::pushSceneCommand (const SceneEvent& event) noexcept
{
    return sceneInbox.pushSceneCommand (event);
}

//==============================================================================
// The audio thread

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
    if (cache.oversampleValue != nullptr && roundToIndex (cache.oversampleValue->load()) != lastOversampleIndex
        && ! oversampleChangePending.exchange (true))
        triggerAsyncUpdate();

    ObjectInputs inputs {};
    cache.readObjectInputs (inputs, sceneInbox.gestures());

    scopeFeeding = scope.captureBudget.load (std::memory_order_relaxed) > 0;

    // Transport: 120 BPM and 4/4 stand in when the host gives none.
    BlockTransport transport;
    int hostPlayState = -1;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite (*tempo) && *tempo > 0.0)
                transport.bpm = *tempo;
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            {
                transport.ppqPosition = *ppq;
                transport.positionValid = true;
            }
            transport.playing = position->getIsPlaying();
            hostPlayState = transport.playing ? 1 : 0;
            if (definition.explodingCollisions)
            {
                if (const auto signature = position->getTimeSignature(); signature.hasValue())
                {
                    transport.timeSignatureValid = true;
                    transport.numerator = signature->numerator;
                    transport.denominator = signature->denominator;
                }
                if (const auto barStart = position->getPpqPositionOfLastBarStart();
                    barStart.hasValue() && std::isfinite (*barStart))
                {
                    transport.barStartValid = true;
                    transport.barStartPpq = *barStart;
                }
            }
        }

    if (cache.respawnValue != nullptr)
        motion.setRespawn (cache.respawnValue->load() >= 0.5f);
    if (cache.collideValue != nullptr)
        motion.setCollideMode (juce::jlimit (0, 2, roundToIndex (cache.collideValue->load())));
    if (cache.songLockValue != nullptr)
        motion.setSongLock (cache.songLockValue->load() >= 0.5f);
    motion.setTickBudget (isNonRealtime() ? 0 : juce::jmax (576, numSamples / 2));

    if (definition.objectMoveParams)
        for (int i = 0; i < numObjects; ++i)
        {
            const auto& m = cache.moveValues[(size_t) i];
            if (m.depth == nullptr || m.rate == nullptr || m.sync == nullptr || m.note == nullptr)
                continue;
            const int note = juce::jlimit (0, syncDivisionCount - 1, roundToIndex (m.note->load()));
            motion.setMoveParameters (i, m.depth->load() * 0.01, m.rate->load(), syncDivisions[note].beats,
                                      m.sync->load() >= 0.5f);
        }

    // A sandbox follows its owner's demonstration and holds its objects while paused.
    const bool hold = demoOwner != nullptr ? (demoOwner->syncSnapshot (*this), demoHold.load()) : false;
    if (! hold)
        motion.processMotionBlock (transport, inputs.data(),
                                   cache.frictionValue != nullptr ? roundToIndex (cache.frictionValue->load()) : 1);
    engine->setTransport (transport.bpm, transport.ppqPosition, transport.playing);

    if (definition.explodedMaskHook != nullptr)
    {
        const uint8_t mask = motion.explodedMask();
        if ((int64_t) mask != lastExplodedMask)
        {
            definition.explodedMaskHook (*engine, mask);
            lastExplodedMask = mask;
        }
    }

    bpm.store (transport.bpm, std::memory_order_relaxed);

    if (printHistory.exists())
    {
        PrintHistory::BlockPosition position;
        position.ppqPosition = transport.ppqPosition;
        position.hasPpq = transport.positionValid;
        position.bpm = transport.bpm;
        position.playing = transport.playing;
        double beatsPerBar = 4.0;
        if (transport.timeSignatureValid && transport.denominator > 0)
            beatsPerBar = transport.numerator * 4.0 / transport.denominator;
        position.beatsPerBar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
        position.latency = getLatencySamples();
        printHistory.publishPlayHead (position);
    }

    // Object-menu commands, in the order they were queued.
    sceneInbox.drainCommands (*engine);

    for (size_t k = 0; k < definition.extraParams.size(); ++k)
    {
        const auto& spec = definition.extraParams[k];
        float v = cache.extraValues[k]->load();
        if (! (spec.applyEveryBlock || k >= lastExtraValues.size() || v != lastExtraValues[k]))
            continue;
        if (k < lastExtraValues.size())
            lastExtraValues[k] = v;
        if (! std::isfinite (v))
            v = spec.defaultValue;
        spec.apply (*engine, spec.minimumIsType && v <= spec.min + 1.0e-6f ? -1.0f : v);
    }

    engine->setDefaultType (cache.sourceValue != nullptr ? roundToIndex (cache.sourceValue->load()) : 0);
    if (definition.driveParamId == nullptr)
    {
        const float drive = cache.driveValue->load();
        engine->setDrive (juce::jlimit (0.0f, 1.0f, std::isfinite (drive) ? (drive + 30.0f) / 78.0f : 0.5f));
    }

    const bool limiterOn = definition.showLimitSetting && cache.limitValue->load() >= 0.5f;
    const bool autoLevelOn = definition.showAutoLevelSetting && cache.autoLevelValue->load() >= 0.5f;
    blowUpOn = cache.blowUpValue != nullptr && cache.blowUpValue->load() >= 0.5f;
    float mixTarget = cache.mixValue != nullptr ? cache.mixValue->load() * 0.01f : 1.0f;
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
    const float outputDb = cache.outputValue != nullptr ? cache.outputValue->load() : 0.0f;
    const float outputGain = outputDb > -100.0f ? std::pow (10.0f, outputDb * 0.05f) : 0.0f;
    const int latency = currentLatency();
    if (smoothedMix < 0.0f)
        smoothedMix = mixTarget;

    demoRenderer = demoCapable
        ? demo.prepareBlock (buffer, numInputChannels, numSamples, hostPlayState, demoActiveThisBlock)
        : nullptr;

    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        processChunk (buffer, numInputChannels, offset, juce::jmin (maxBlockSize, numSamples - offset), inputs,
                      limiterOn, autoLevelOn, mixTarget, outputGain, latency);

    if (demoRenderer != nullptr)
        demo.publishMix();
    if (printHistory.exists())
        printHistory.append (buffer.getReadPointer (0), numOutputChannels > 1 ? buffer.getReadPointer (1) : nullptr,
                             numSamples);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MachineProcessor::processChunk (juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int n,
                                     const ObjectInputs& inputs, bool limiterOn, bool autoLevelOn, float mixTarget,
                                     float outputGain, int latency) noexcept
{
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
    if (scopeFeeding)
        scope.feed (workL, workR, n);
    if (demoRenderer != nullptr)
        demo.copyInput (workL, workR, n);

    renderChunkObjects (workL, workR, n, inputs);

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

    processBlowUp (blowUp, workL, workR, n);

    if (limiterOn && definition.lookAheadLimiter)
        outputStage.process (workL, workR, n);
    else if (limiterOn)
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

    if (demoRenderer != nullptr)
        demo.updateMix (*demoRenderer, outL, outR, n, demoActiveThisBlock);

    dryWriteIndex = (dryWriteIndex + n) & dryMask;
}

void MachineProcessor::renderChunkObjects (float* left, float* right, int n, const ObjectInputs& inputs) noexcept
{
    if (demoOwner != nullptr && demoHold.load())
    {
        // A paused demonstration: simulated objects stay where the simulation last put them.
        MotionObjectInput states[8];
        const auto& sim = motion.simulation();
        for (int i = 0; i < numObjects; ++i)
        {
            states[i] = inputs[(size_t) i];
            if (inputs[(size_t) i].height != 0.0f && sim.current.objects[i].driven)
            {
                states[i].x = sim.evaluated[i].x;
                states[i].height = sim.evaluated[i].level;
                states[i].width = sim.evaluated[i].width;
                states[i].velocityX = states[i].velocityY = 0.0f;
                states[i].moving = false;
            }
        }
        renderEchoBank (left, right, n, states);
        return;
    }

    if (! motion.hasSimulatedObjects (inputs.data()))
    {
        renderEchoBank (left, right, n, inputs.data());
        motion.finishChunk (n, inputs.data(), false);
        return;
    }

    MotionObjectInput states[8];
    for (int from = 0; from < n;)
    {
        const int64_t k = motion.requestedTick (from);
        motion.advanceTo (k, true);
        const int64_t t = motion.effectiveTick (k);
        SceneEvent events[8];
        int count = 0;
        if (motion.enterTick (t, events, count))
            for (int e = 0; e < count; ++e)
            {
                engine->handleSceneEvent (events[e]);
                if (events[e].kind == SceneEvent::collision && blowUpOn)
                    queueBlowUp (blowUp, events[e].strength, from);
            }
        const int to = juce::jlimit (from + 1, n, motion.subBlockEnd (k, from, n));
        motion.runKickDetector (left + from, right + from, to - from);
        motion.fillSubBlockStates (inputs.data(), states);
        renderEchoBank (left + from, right + from, to - from, states);
        from = to;
    }
    motion.finishChunk (n, inputs.data(), true);
}

void MachineProcessor::renderEchoBank (float* left, float* right, int numSamples,
                                       const MotionObjectInput* states) noexcept
{
    std::array<EngineObject, 8> objects {};
    int count = 0;
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& in = states[i];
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

//==============================================================================
// Plug-in state

PluginStateCodec MachineProcessor::stateCodec()
{
    return PluginStateCodec ({ *this, parameters, definition, motion, *engine, missions, demo, restoringState });
}

void MachineProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    stateCodec().write (destData);
}

void MachineProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    stateCodec().read (data, sizeInBytes);
}

//==============================================================================
// Missions and programs

std::vector<float> MachineProcessor::captureMissionReference() const
{
    return missions.captureMissionReference();
}

bool MachineProcessor::compareMissionMoves (const MissionMoves& moves) const
{
    return missions.compareMissionMoves (moves);
}

juce::String MachineProcessor::getMissionDisplayName() const
{
    return missions.getMissionDisplayName();
}

juce::String MachineProcessor::getMissionName() const
{
    return missions.getMissionName();
}

bool MachineProcessor::isMissionModified()
{
    return missions.isMissionModified();
}

MissionFolder MachineProcessor::getMissionFolder() const
{
    return missions.getMissionFolder();
}

std::vector<MissionEntry> MachineProcessor::listMissions() const
{
    return missions.listMissions();
}

int MachineProcessor::getCurrentMissionIndex() const
{
    return missions.getCurrentMissionIndex();
}

bool MachineProcessor::loadMission (int index)
{
    return missions.loadMission (index);
}

bool MachineProcessor::saveMission (const juce::String& name)
{
    return missions.saveMission (name);
}

void MachineProcessor::renameCurrentMission (const juce::String& oldName, const juce::String& newName)
{
    missions.renameCurrentMission (oldName, newName);
}

void MachineProcessor::markMissionGone (const juce::String& name)
{
    missions.markMissionGone (name);
}

int MachineProcessor::getNumPrograms()
{
    return missions.getNumPrograms();
}

int MachineProcessor::getCurrentProgram()
{
    return missions.getCurrentProgram();
}

const juce::String MachineProcessor::getProgramName (int index)
{
    return missions.getProgramName (index);
}

void MachineProcessor::setCurrentProgram (int index)
{
    missions.setCurrentProgram (index);
}
} // namespace kesh
