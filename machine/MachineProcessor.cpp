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
    demo.stop();
    // The engine goes before the definition whose factory made it.
    engine.reset();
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

    const auto line = readDefaultMission (getMissionFolder());
    const juce::String userName = line.startsWith ("user:") ? line.substring (5).trim() : juce::String();
    const juce::String factoryName = line.startsWith ("factory:") ? line.substring (8).trim() : juce::String();
    if (userName.isEmpty() && factoryName.isEmpty())
        return;

    const auto entries = listMissions();
    ScopedUndoSuspend suspend (undo);
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& e = entries[(size_t) i];
        const auto& wanted = e.isUser ? userName : factoryName;
        if (wanted.isNotEmpty() && e.name == wanted)
        {
            loadMission (i);
            return;
        }
    }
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

namespace
{
juce::String joinNumbers (const std::vector<float>& values)
{
    juce::StringArray parts;
    for (float v : values)
    {
        char text[32] = {};
        const auto result = std::to_chars (text, text + sizeof (text) - 1, v);
        *result.ptr = '\0';
        parts.add (text);
    }
    return parts.joinIntoString (" ");
}

/** Whole-token, locale-independent number reading; false when any token is not a number. */
bool parseNumbers (const juce::String& text, std::vector<double>& out)
{
    out.clear();
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    tokens.removeEmptyStrings();
    for (const auto& token : tokens)
    {
        const std::string s = token.toStdString();
        double v = 0.0;
        const auto result = std::from_chars (s.data(), s.data() + s.size(), v);
        if (result.ec != std::errc() || result.ptr != s.data() + s.size())
            return false;
        out.push_back (v);
    }
    return true;
}
} // namespace

void MachineProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock missionGuard (missionLock);
    // copyState writes the current values into the tree and copies it under the tree's lock.
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    if (definition.objectMoveParams)
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id").endsWith ("_movenote"))
                param->setAttribute ("value", (int) std::round (param->getDoubleAttribute ("value")));

    xml->setAttribute ("machine", getName());
    xml->setAttribute ("mission", missionShortName);
    for (auto* name :
         { "missionFile", "missionGone", "missionRef", "missionFactory", "missionMoves", "motion", "engine" })
        xml->removeAttribute (name);
    if (missionName.isNotEmpty())
        xml->setAttribute ("missionFile", missionName);
    if (missionIsFactory)
        xml->setAttribute ("missionFactory", "1");
    if (missionGone)
        xml->setAttribute ("missionGone", "1");
    if (! missionReference.empty())
    {
        xml->setAttribute ("missionRef", joinNumbers (missionReference));
        if (movesCaptured)
        {
            juce::StringArray moves;
            for (const auto& m : missionMoves)
                moves.add (juce::String (m.kind) + " " + juce::String (m.length) + " " + juce::String (m.amount));
            xml->setAttribute ("missionMoves", moves.joinIntoString (" "));
        }
    }

    MotionModel model;
    motion.readModel (model);
    const std::string text = writeMotionText (model);
    MotionModel check;
    initMotionModel (check);
    if (parseMotionText (text, check))
    {
        bool driven = false;
        for (const auto& o : check.objects)
            driven = driven || o.driven;
        if (driven)
            xml->setAttribute ("motion", juce::String (text));
    }

    std::vector<char> engineText (4096, '\0');
    const int written = engine->writeState (engineText.data(), (int) engineText.size());
    if (written > 0)
        xml->setAttribute ("engine",
                           juce::String::fromUTF8 (engineText.data(), juce::jmin (written, (int) engineText.size())));

    copyXmlToBinary (*xml, destData);
}

void MachineProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock missionGuard (missionLock);
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    demo.cancelFromOutside();

    // Mission fields.
    missionShortName = xml->getStringAttribute ("mission");
    missionName = xml->hasAttribute ("missionFile") ? xml->getStringAttribute ("missionFile") : missionShortName;
    if (missionName.isNotEmpty())
        missionShortName = shortMissionName (missionName);
    missionIsFactory = xml->getIntAttribute ("missionFactory") != 0;
    missionGone = missionName.isNotEmpty() && xml->getIntAttribute ("missionGone") != 0;

    MotionModel restored;
    initMotionModel (restored);
    const bool motionParsed = parseMotionText (xml->getStringAttribute ("motion").toStdString(), restored);
    if (! motionParsed)
        initMotionModel (restored);

    // States saved before the per-object move parameters existed keep their moves.
    if (definition.objectMoveParams)
        for (int i = 0; i < numObjects; ++i)
        {
            const auto& o = restored.objects[i];
            const auto values = legacyMoveParameters (o.moveLength, o.moveAmount);
            const std::pair<const char*, float> entries[] = {
                { "movedepth", values.depth },
                { "moverate", values.rate },
                { "movesync", values.sync },
                { "movenote", values.note },
            };
            for (const auto& [name, value] : entries)
            {
                const auto id = objectParamId (i, name);
                if (xml->getChildByAttribute ("id", id) == nullptr)
                {
                    auto* param = xml->createNewChildElement ("PARAM");
                    param->setAttribute ("id", id);
                    param->setAttribute ("value", (double) value);
                }
            }
        }

    motion.handInModel (restored);

    if (xml->hasAttribute ("engine"))
    {
        // The engine never sees more than it can have written.
        auto text = xml->getStringAttribute ("engine").toStdString();
        if (text.size() > 4096)
            text.resize (4096);
        suspendProcessing (true);
        engine->readState (text.data(), (int) text.size());
        suspendProcessing (false);
    }

    const auto missionRefText = xml->getStringAttribute ("missionRef");
    const auto missionMovesText = xml->getStringAttribute ("missionMoves");
    for (auto* name : { "motion", "engine" })
        xml->removeAttribute (name);

    // Every value made safe; missing parameters get their defaults.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            auto* child = xml->getChildByAttribute ("id", ranged->paramID);
            if (child == nullptr)
            {
                child = xml->createNewChildElement ("PARAM");
                child->setAttribute ("id", ranged->paramID);
                child->setAttribute ("value", (double) ranged->convertFrom0to1 (ranged->getDefaultValue()));
                continue;
            }
            const auto text = child->getStringAttribute ("value").trim().toStdString();
            double value = std::numeric_limits<double>::quiet_NaN();
            std::from_chars (text.data(), text.data() + text.size(), value);
            child->setAttribute ("value", (double) sanitizeParameterValue (*ranged, value));
        }

    restoringState.store (true);
    parameters.replaceState (juce::ValueTree::fromXml (*xml)); // under the tree's lock
    for (auto* p : getParameters())
        if (auto* b = dynamic_cast<juce::AudioParameterBool*> (p))
        {
            // A boolean stored as, say, 0.7 is made a clean 1 (or 0 below one half).
            auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*b);
            const float want = b->get() ? 1.0f : 0.0f;
            if (asParameter.getValue() != want)
                asParameter.setValueNotifyingHost (want);
        }
    restoringState.store (false);

    missionReference.clear();
    movesCaptured = false;
    if (missionShortName.isNotEmpty())
    {
        std::vector<double> reference;
        const auto count = referenceParameters().size();
        if (parseNumbers (missionRefText, reference) && reference.size() == count && count > 0)
            for (double v : reference)
                missionReference.push_back ((float) v);
        else
            missionReference = captureMissionReference();

        std::vector<double> moves;
        if (parseNumbers (missionMovesText, moves) && moves.size() == 24)
        {
            for (int i = 0; i < numObjects; ++i)
            {
                auto& m = missionMoves[(size_t) i];
                m.kind = juce::jlimit (0, 4, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3]));
                m.length = juce::jlimit (0, 7, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3 + 1]));
                m.amount = juce::jlimit (0, 2, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3 + 2]));
                const auto& o = restored.objects[i];
                settleMoves[(size_t) i] = o.driven && o.moveKind != 0
                    ? MissionMove { o.moveKind, o.moveLength, o.moveAmount }
                    : MissionMove {};
            }
            movesCaptured = true;
            movesSettled = false;
        }
    }
}

//==============================================================================
// Missions and programs

bool MachineProcessor::mixLockOn() const
{
    if (definition.missionExcludedParamId.isEmpty())
        return false;
    const auto* value = parameters.getRawParameterValue (definition.missionExcludedParamId);
    return value != nullptr && value->load() >= 0.5f;
}

bool MachineProcessor::isReferenceParameter (const juce::RangedAudioParameter& p) const
{
    return p.paramID != "bypass"
        && (definition.missionExcludedParamId.isEmpty() || p.paramID != definition.missionExcludedParamId);
}

std::vector<juce::RangedAudioParameter*> MachineProcessor::referenceParameters() const
{
    std::vector<juce::RangedAudioParameter*> list;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (isReferenceParameter (*ranged))
                list.push_back (ranged);
    return list;
}

std::vector<float> MachineProcessor::captureMissionReference() const
{
    std::vector<float> values;
    for (auto* p : referenceParameters())
        values.push_back (p->getValue());
    return values;
}

bool MachineProcessor::compareMissionMoves (const MissionMoves& table) const
{
    const auto& published = motion.published();
    for (int i = 0; i < numObjects; ++i)
    {
        const auto* db = cache.objectValues[(size_t) i].db;
        if (db == nullptr || db->load() == 0.0f)
            continue;
        const auto& o = published.objects[i];
        const int kind = o.moveKind.load();
        if (kind != table[(size_t) i].kind)
            return false;
        if (kind != 0 && ! definition.objectMoveParams
            && (o.moveLength.load() != table[(size_t) i].length || o.moveAmount.load() != table[(size_t) i].amount))
            return false;
    }
    return true;
}

juce::String MachineProcessor::getMissionDisplayName() const
{
    const juce::ScopedLock missionGuard (missionLock);
    return demo.isRunning() ? juce::String ("DEMO") : missionShortName;
}

bool MachineProcessor::isMissionModified()
{
    const juce::ScopedLock missionGuard (missionLock);
    if (demo.isRunning() || missionShortName.isEmpty())
        return false;
    if (missionGone)
        return true;
    if (missionReference.empty())
        return false;

    const auto current = captureMissionReference();
    if (current.size() != missionReference.size())
        return true;
    const auto references = referenceParameters();
    const bool ignoreMix = mixLockOn();
    for (size_t i = 0; i < current.size(); ++i)
    {
        if (ignoreMix && references[i]->paramID == "mix")
            continue;
        if (std::abs (current[i] - missionReference[i]) > 0.0001f)
            return true;
    }

    if (movesCaptured)
    {
        if (! movesSettled)
        {
            movesSettled = compareMissionMoves (settleMoves);
            if (! movesSettled)
                return false;
        }
        return ! compareMissionMoves (missionMoves);
    }
    return false;
}

MissionFolder MachineProcessor::getMissionFolder() const
{
    return { userMissionsFolder (getName()), ".mission" };
}

std::vector<MissionEntry> MachineProcessor::listMissions() const
{
    return listMissionEntries (definition.factoryMissions, getMissionFolder());
}

int MachineProcessor::getCurrentMissionIndex() const
{
    const juce::ScopedLock missionGuard (missionLock);
    if (missionName.isEmpty())
        return -1;
    const auto list = listMissions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isUser != missionIsFactory && list[i].name.equalsIgnoreCase (missionName))
            return (int) i;
    return -1;
}

void MachineProcessor::clearCurrentMission()
{
    missionShortName.clear();
    missionName.clear();
    missionIsFactory = false;
    missionGone = false;
    missionReference.clear();
    movesCaptured = false;
}

void MachineProcessor::setParameters (const std::vector<std::pair<juce::RangedAudioParameter*, float>>& changes,
                                      bool quietly)
{
    // Quietly, the object listeners ignore the changes: the motion takes its moves from the mission.
    if (quietly)
        restoringState.store (true);
    for (const auto& change : changes)
        change.first->beginChangeGesture();
    for (const auto& change : changes)
        change.first->setValueNotifyingHost (change.second);
    for (const auto& change : changes)
        change.first->endChangeGesture();
    if (quietly)
        restoringState.store (false);
}

bool MachineProcessor::loadMission (int index)
{
    const juce::ScopedLock missionGuard (missionLock);
    const auto list = listMissions();
    if (index < 0 || index >= (int) list.size())
        return false;
    const auto& entry = list[(size_t) index];

    std::unique_ptr<juce::XmlElement> root;
    if (entry.isUser)
    {
        if (entry.file.existsAsFile())
            root = juce::XmlDocument::parse (entry.file);
    }
    else if (entry.factoryNumber >= 1 && entry.factoryNumber <= (int) definition.factoryMissions.size())
    {
        const char* xml = definition.factoryMissions[(size_t) entry.factoryNumber - 1].xml;
        if (xml != nullptr)
            root = juce::XmlDocument::parse (juce::String::fromUTF8 (xml));
    }
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("VELDMACHINEMISSION"))
        return false;
    return loadMissionDocument (*root, entry);
}

bool MachineProcessor::loadMissionDocument (const juce::XmlElement& root, const MissionEntry& entry)
{
    undo.noteChange ("MISSION");
    const bool keepMix = mixLockOn();

    auto readInt = [] (const juce::XmlElement& e, const char* name, int fallback, int& out) {
        if (! e.hasAttribute (name))
        {
            out = fallback;
            return true;
        }
        const auto text = e.getStringAttribute (name).trim().toStdString();
        long long v = 0;
        const auto result = std::from_chars (text.data(), text.data() + text.size(), v);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || v < -1000000 || v > 1000000)
            return false;
        out = (int) v;
        return true;
    };

    // Documents from before the per-object move parameters carry their moves only as "M".
    std::map<juce::String, float> fallbacks;
    bool hasMoveParams = false;
    for (auto* child : root.getChildIterator())
        hasMoveParams = hasMoveParams || child->getStringAttribute ("id") == "z1_movedepth";
    if (definition.objectMoveParams && ! hasMoveParams)
    {
        int lengths[8] = { 4, 4, 4, 4, 4, 4, 4, 4 };
        int amounts[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
        for (auto* child : root.getChildIterator())
        {
            int z = -1;
            if (! child->getTagName().equalsIgnoreCase ("M") || ! readInt (*child, "z", -1, z) || z < 0 || z > 7)
                continue;
            int length = 4, amount = 1;
            if (readInt (*child, "rate", 4, length))
                lengths[z] = length;
            if (readInt (*child, "depth", 1, amount))
                amounts[z] = amount;
        }
        for (int i = 0; i < numObjects; ++i)
        {
            const auto v = legacyMoveParameters (juce::jlimit (0, 7, lengths[i]), juce::jlimit (0, 2, amounts[i]));
            fallbacks[objectParamId (i, "movedepth")] = v.depth;
            fallbacks[objectParamId (i, "moverate")] = v.rate;
            fallbacks[objectParamId (i, "movesync")] = v.sync;
            fallbacks[objectParamId (i, "movenote")] = v.note;
        }
    }

    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    for (auto* p : referenceParameters())
    {
        if (keepMix && p->paramID == "mix")
            continue;
        const auto fallback = fallbacks.find (p->paramID);
        double value = fallback != fallbacks.end()
            ? (double) fallback->second
            : (double) p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getDefaultValue()));
        if (auto* child = root.getChildByAttribute ("id", p->paramID))
            if (child->hasAttribute ("v"))
            {
                // A "v" that does not begin with a number reads as 0.
                const auto text = child->getStringAttribute ("v").trim().toStdString();
                double read = 0.0;
                std::from_chars (text.data(), text.data() + text.size(), read);
                value = sanitizeParameterValue (*p, read);
            }
        const float target = p->convertTo0to1 (p->convertFrom0to1 (p->convertTo0to1 ((float) value)));
        if (target != p->getValue())
            changes.emplace_back (p, target);
    }
    setParameters (changes, true);

    motion.pushMotionEvent (clearAllMotionEvent());

    MissionMoves moves {};
    for (auto* child : root.getChildIterator())
    {
        int z = -1;
        if (! child->getTagName().equalsIgnoreCase ("M") || ! readInt (*child, "z", -1, z) || z < 0 || z > 7)
            continue;
        int kind = 0, length = 4, amount = 1;
        if (! readInt (*child, "move", 0, kind) || ! readInt (*child, "rate", 4, length)
            || ! readInt (*child, "depth", 1, amount))
            continue;
        if (kind == 0)
            continue;
        MotionEvent e;
        e.type = MotionEvent::giveMove;
        e.object = z;
        e.moveKind = juce::jlimit (0, 4, kind);
        e.moveLength = juce::jlimit (0, 7, length);
        e.moveAmount = juce::jlimit (0, 2, amount);
        e.keepMoveParams = false;
        motion.pushMotionEvent (e);
        moves[(size_t) z] = { e.moveKind, e.moveLength, e.moveAmount };
    }

    missionShortName = entry.shortName;
    missionName = entry.name;
    missionIsFactory = ! entry.isUser;
    missionGone = false;
    missionReference = captureMissionReference();
    missionMoves = settleMoves = moves;
    movesCaptured = true;
    movesSettled = false;
    // Hosts re-read every value (and the current program) after a program change.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}

bool MachineProcessor::saveMission (const juce::String& name)
{
    const juce::ScopedLock missionGuard (missionLock);
    const auto base = missionFileName (name);
    if (base.isEmpty())
        return false;

    juce::XmlElement root ("VELDMACHINEMISSION");
    root.setAttribute ("name", base);
    root.setAttribute ("machine", getName());
    for (auto* p : referenceParameters())
    {
        auto* child = root.createNewChildElement ("P");
        child->setAttribute ("id", p->paramID);
        const float plain = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()));
        if (definition.objectMoveParams && p->paramID.endsWith ("_movenote"))
            child->setAttribute ("v", (int) std::round (plain));
        else
            child->setAttribute ("v", (double) plain);
    }
    MissionMoves moves {};
    const auto& published = motion.published();
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& o = published.objects[i];
        const int kind = o.moveKind.load();
        const auto* db = cache.objectValues[(size_t) i].db;
        if (kind == 0 || db == nullptr || db->load() == 0.0f)
            continue;
        auto* m = root.createNewChildElement ("M");
        m->setAttribute ("z", i);
        m->setAttribute ("move", kind);
        m->setAttribute ("rate", o.moveLength.load());
        m->setAttribute ("depth", o.moveAmount.load());
        moves[(size_t) i] = { kind, o.moveLength.load(), o.moveAmount.load() };
    }

    const auto folder = getMissionFolder();
    const auto target = missionFileIn (folder, base); // never a path out of the missions folder
    if (target == juce::File() || ! folder.folder.createDirectory())
        return false;

    const auto previous = findMissionFile (folder, target.getFileNameWithoutExtension());

    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    format.lineWrapLength = 60;
    const auto text = root.toString (format);

    // Write beside the target and move it into place: a failed write loses nothing.
    juce::TemporaryFile temp (target);
    if (! temp.getFile().replaceWithText (text, false, false, "\r\n") || ! temp.overwriteTargetFileWithTemporary())
        return false;

    // A mission whose name differed only in letter case gives way to the new spelling, unless
    // the file system ignores case and the two names are one file.
    if (previous.existsAsFile() && previous.getFileName() != target.getFileName())
    {
        std::error_code error;
        const bool sameFile = std::filesystem::equivalent (previous.getFullPathName().toStdString(),
                                                           target.getFullPathName().toStdString(), error);
        if (! error && ! sameFile)
            previous.deleteFile();
    }

    missionShortName = shortMissionName (base);
    missionName = base;
    missionIsFactory = false;
    missionGone = false;
    missionReference = captureMissionReference();
    missionMoves = settleMoves = moves;
    movesCaptured = true;
    movesSettled = false;
    return true;
}

void MachineProcessor::renameCurrentMission (const juce::String& oldName, const juce::String& newName)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (! missionName.equalsIgnoreCase (oldName))
        return;
    missionName = missionFileName (newName);
    missionShortName = shortMissionName (missionName);
}

void MachineProcessor::markMissionGone (const juce::String& name)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (missionIsFactory)
        return;
    if (missionName.equalsIgnoreCase (name))
        missionGone = true;
}

int MachineProcessor::getNumPrograms()
{
    return (int) definition.factoryMissions.size() + 1;
}

int MachineProcessor::getCurrentProgram()
{
    const juce::ScopedLock missionGuard (missionLock);
    if (! missionIsFactory || missionName.isEmpty())
        return 0;
    for (size_t i = 0; i < definition.factoryMissions.size(); ++i)
        if (missionName.equalsIgnoreCase (
                definition.factoryMissions[i].name != nullptr ? definition.factoryMissions[i].name : ""))
            return (int) i + 1;
    return 0;
}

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

void MachineProcessor::setCurrentProgram (int index)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (index < 0 || index >= getNumPrograms())
        return;

    demo.cancelFromOutside();

    if (index > 0)
    {
        loadMission (index - 1);
        return;
    }

    undo.noteChange ("NEW MISSION");
    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->paramID != "bypass" && ranged->getValue() != ranged->getDefaultValue())
                changes.emplace_back (ranged, ranged->getDefaultValue());
    setParameters (changes, false);

    motion.pushMotionEvent (clearAllMotionEvent());
    clearCurrentMission();
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
} // namespace kesh
