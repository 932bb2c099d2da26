/*
 * Builds one machine from a MachineDefinition and runs it as a plug-in. The constructor makes the
 * parameter tree and the engine, registers listeners, and either loads the startup mission or, in
 * a demonstration sandbox, starts the demo hold. On the audio thread, processBlock reads cached
 * parameters and the host transport, advances the motion simulation, sets up the engine, and
 * renders in chunks no longer than the prepared block size through the echo bank and the output
 * path. Work the audio thread must not do (rebuilding oversampling, reporting latency, resetting
 * sources) is flagged in atomics and done by handleAsyncUpdate on the message thread. Interface
 * calls go through heardProcessor, so while a demonstration runs they reach its sandbox.
 */
#include "machine/MachineProcessor.h"

#include "editor/MachineEditor.h"
#include "machine/ParameterLayout.h"
#include "scenes/MachineScene.h"

#include <cmath>
#include <stdexcept>

namespace kesh
{
namespace
{
// The count of "focus"/"db" listeners registered and removed, which matches the '1'..'8' digit
// test in parameterChanged.
constexpr int numObjects = 8;
} // namespace

//==============================================================================
MachineProcessor::MachineProcessor (MachineDefinition d)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Machine", makeParameterLayout (d)), definition (std::move (d)), undo (*this, "BALL")
{
    // An empty factory makes this call throw std::bad_function_call, as std::function does; a
    // factory that returns null reaches the throw below instead.
    engine = definition.makeEngine();
    if (engine == nullptr)
        throw std::invalid_argument ("the machine's engine factory made no engine");
    // Never less than 1, and the larger of the definition's count and the engine's type count: a
    // count of 0 with 5 engine types gives 5, and 0 with 0 gives 1.
    numSourceChoices = juce::jmax (1, juce::jmax ((int) definition.sourceChoiceCount, engine->getNumTypes()));

    motion.configure (definition.motionConfig, definition.explodingCollisions, definition.collisionGlitchEnd);
    // A sandbox is never demo-capable itself, so a demonstration cannot start one of its own.
    demoCapable = definition.makeDemoScript && ! definition.isDemoSandbox;

    cache.cacheParameters (parameters, definition);
    // Undo history and the missions guard state with the same lock.
    undo.setStateLock (missions.getLock());
    // Sets a tail figure before any prepare, so a host that asks early gets the engine's tail plus
    // the 0.1 s margin used throughout.
    tail.set (engine->getTailSeconds() + 0.1);

    if (! definition.sourceResetIds.isEmpty())
    {
        // The listener is added only when there are ids to reset; listeningToSource lets the
        // destructor remove exactly what was added.
        parameters.addParameterListener ("source", this);
        listeningToSource = true;
    }
    // Only a non-sandbox processor feeds automated object placement into its motion; the
    // destructor repeats this condition when it removes the listeners.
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
    requests.start();
}

// Stops the request service first and cancels any queued update, so handleAsyncUpdate cannot run
// against a half-torn-down processor.
MachineProcessor::~MachineProcessor()
{
    requests.stop();
    cancelPendingUpdate();
    tail.stopWatching();
    if (listeningToSource)
        parameters.removeParameterListener ("source", this);
    if (! definition.isDemoSandbox)
        for (int i = 0; i < numObjects; ++i)
        {
            parameters.removeParameterListener (objectParamId (i, "focus"), this);
            parameters.removeParameterListener (objectParamId (i, "db"), this);
        }
    // Ends the hold that beginDemoHold opened, but only while a suspension is still counted.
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
    // The engine's state belongs to the audio thread: hosts read the figure it last published.
    return tail.seconds();
}

juce::AudioProcessorEditor* MachineProcessor::createEditor()
{
    return new MachineEditor (*this);
}

// Mono output takes only mono input; stereo output takes stereo or mono input. Mono in with stereo
// out is accepted, stereo in with mono out is refused, and every other output set is refused.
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
    // Without a bypass parameter the machine always reports itself not bypassed.
    return cache.bypassParam != nullptr && cache.bypassParam->get();
}

//==============================================================================
// What the user interface reaches

MachineProcessor& MachineProcessor::heardProcessor() noexcept
{
    // The sandbox is used only while the demo runs and actually has one; otherwise every interface
    // call lands on this processor.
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
    return heard.capture.requestScopeCapture (heard.getMachineSampleRate());
}

ScopeBuffer MachineProcessor::getScopeBuffer()
{
    return heardProcessor().capture.getScopeBuffer();
}

juce::RangedAudioParameter* MachineProcessor::getObjectParameter (int object, const char* name)
{
    // Objects are numbered 0..7; a null name yields null instead of building an id.
    if (object < 0 || object > 7 || name == nullptr)
        return nullptr;
    return getValueTreeState().getParameter (objectParamId (object, name));
}

const char* MachineProcessor::getTypeName (int type) const
{
    // An out-of-range type shows as "-" instead of reaching the engine.
    return type >= 0 && type < engine->getNumTypes() ? engine->getTypeName (type) : "-";
}

bool MachineProcessor::formatDriveValue (float value, std::string& text) const
{
    if (! definition.driveText)
        return false;
    // Without its own drive id the value is mapped linearly from -30..48 to 0..1: -30 gives 0, 9
    // gives 0.5 and 48 gives 1. A NaN or infinity then becomes 0, and the result is clamped to
    // 0..1.
    if (definition.driveParamId == nullptr)
        value = (value + 30.0f) / 78.0f;
    text = definition.driveText (juce::jlimit (0.0f, 1.0f, std::isfinite (value) ? value : 0.0f));
    return true;
}

const char* MachineProcessor::getCharacterLabel (int index) const
{
    // Clamped to the host-visible count, so an index of 7 on a 3-position switch asks for label 2.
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
// Preparation

void MachineProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // A zero, negative or non-finite rate from the host falls back to 48000.
    const double rate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    sampleRate.store (rate, std::memory_order_relaxed);
    // At least 1, because processBlock steps through the buffer by this size; a size of 0 would
    // never advance.
    maxBlockSize = juce::jmax (1, maximumBlockSize);

    capture.prepare (rate, definition.printHistorySeconds);
    prepareEngine();
    // The second argument is true only on the first prepare, letting motion tell a fresh start
    // from a re-prepare.
    motion.prepare (rate, ! everPrepared);
    if (demoCapable)
        demo.prepare (rate, maxBlockSize);
    controls.prepare();
    path.prepare (definition, rate, maxBlockSize, isBypassed());
    path.resizeDryRing (maxBlockSize, echoBank.getBaseLatency());
    echoBank.forgetObjects();

    prepared = true;
    everPrepared = true;
    // Reported only after the engine, path and limiter are prepared, since the latency is derived
    // from their figures.
    reportLatency (currentLatency());
    tail.set (engine->getTailSeconds() + 0.1);
    tail.startWatching();
}

void MachineProcessor::prepareEngine()
{
    echoBank.prepareEngine (*engine, cache.oversampleValue, definition, sampleRate.load (std::memory_order_relaxed),
                            maxBlockSize);
}

int MachineProcessor::currentLatency() const noexcept
{
    return controls.currentLatency (echoBank.getBaseLatency(), path.getLimiterLatency());
}

void MachineProcessor::reportLatency (int latency)
{
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MachineProcessor::handleAsyncUpdate()
{
    // Runs first and clears its flag atomically, so each request from the audio thread resets the
    // sources once.
    if (sourceResetPending.exchange (false))
        resetObjectTypes();

    // A pending latency is taken and replaced with -1. It is dropped while an oversampling rebuild
    // is pending, because the rebuild reports the fresh latency itself.
    if (const int latency = pendingLatency.exchange (-1); latency >= 0 && ! oversampleChangePending.load())
        reportLatency (latency);

    if (! oversampleChangePending.load())
        return;

    // Keeps the audio thread out while the engine, dry ring and object state are rebuilt for the
    // new factor.
    suspendProcessing (true);
    prepareEngine();
    path.resizeDryRing (maxBlockSize, echoBank.getBaseLatency());
    echoBank.forgetObjects();
    reportLatency (currentLatency());
    // Cleared only after the rebuild, because processBlock's exchange(true) returns true meanwhile
    // and so queues no second request.
    oversampleChangePending.store (false);
    suspendProcessing (false);
}

void MachineProcessor::parameterChanged (const juce::String& id, float)
{
    // Changes made while state is being restored neither reset sources nor move objects.
    if (restoringState.load())
        return;

    if (id == "source")
    {
        // Automation from the host's audio thread only raises a flag: the reset runs on the
        // message thread.
        if (juce::Thread::getCurrentThreadId() == constructionThread)
            resetObjectTypes();
        else
        {
            sourceResetPending.store (true);
            requests.request();
        }
        return;
    }

    // Automation of an object's "focus" or "db" places the object for the motion simulation.
    if (id.length() < 3 || id[0] != 'z' || id[1] < '1' || id[1] > '8')
        return;
    // The digit after 'z' gives the zero-based object: an id beginning "z3" gives k = 2.
    const int k = id[1] - '1';
    const auto& o = cache.objectValues[(size_t) k];
    if (o.focus == nullptr || o.db == nullptr)
        return;
    const float h = o.db->load();
    // A "db" of 0 marks an absent object and is ignored, like a non-finite one. Otherwise the
    // magnitude is the level and the sign the side: -6 places level 6 with sign -1.
    if (h == 0.0f || ! std::isfinite (h))
        return;
    motion.setPlacement (k, (double) o.focus->load(), (double) std::abs (h), h < 0.0f ? -1 : 1);
}

void MachineProcessor::resetObjectTypes()
{
    // The reset is kept out of the undo history.
    ScopedUndoSuspend suspend (undo);
    juce::Array<juce::RangedAudioParameter*> changed;
    // Only parameters that exist and are away from their default are changed, each in its own
    // change gesture.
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
    // Only a move gesture on objects 0..7 writes move parameters, and only when the definition
    // uses them and the event does not ask to keep them.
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
                // A quiet event writes values without gestures, so the host does not see them as
                // user edits.
                if (! quiet)
                    p->beginChangeGesture();
                p->setValueNotifyingHost (p->convertTo0to1 (value));
                if (! quiet)
                    p->endChangeGesture();
            }
    }
    // The event goes to the heard processor's motion, matching the tree the parameters were just
    // written to.
    heard.motion.pushMotionEvent (event);
}

//==============================================================================
// The audio thread

void MachineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numInputChannels = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOutputChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Output channels with no input are cleared: with mono in and stereo out, channel 1 becomes
    // silence.
    for (int ch = juce::jmax (0, numInputChannels); ch < numOutputChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
    // Before the first prepare, or with an empty buffer, the block is passed through after that
    // clearing and nothing else runs.
    if (numOutputChannels == 0 || numSamples == 0 || ! prepared)
        return;

    // A new oversampling choice is rebuilt on the message thread.
    if (cache.oversampleValue != nullptr
        && roundToIndex (cache.oversampleValue->load()) != echoBank.getLastOversampleIndex()
        && ! oversampleChangePending.exchange (true))
        requests.request();

    ObjectInputs inputs {};
    cache.readObjectInputs (inputs, sceneInbox.gestures());
    capture.startBlock();

    int hostPlayState = -1;
    const auto transport = readTransport (hostPlayState);
    controls.applyMotionSettings (motion, numSamples, isNonRealtime());

    // A sandbox follows its owner's demonstration and holds its objects while paused.
    const bool hold = demoOwner != nullptr ? (demoOwner->syncSnapshot (*this), demoHold.load()) : false;
    // A held sandbox freezes its objects by skipping the motion step; friction falls back to index
    // 1 without its parameter.
    if (! hold)
        motion.processMotionBlock (transport, inputs.data(),
                                   cache.frictionValue != nullptr ? roundToIndex (cache.frictionValue->load()) : 1);
    engine->setTransport (transport.bpm, transport.ppqPosition, transport.playing);
    controls.applyExplodedMask (*engine, motion);
    bpm.store (transport.bpm, std::memory_order_relaxed);
    capture.publishPlayHead (transport, getLatencySamples());

    // Object-menu commands, in the order they were queued.
    sceneInbox.drainCommands (*engine);
    controls.applyEngineParameters (*engine);
    // Taken after the menu commands and engine parameters are applied, so the block's settings
    // include them.
    const auto settings = controls.takeBlockSettings (*engine, echoBank.getBaseLatency(), path.getLimiterLatency());
    path.startBlock (settings.mixTarget);

    // Set afresh every block: null when not demo-capable or when the demo renders nothing this
    // block.
    demoRenderer = demoCapable
        ? demo.prepareBlock (buffer, numInputChannels, numSamples, hostPlayState, demoActiveThisBlock)
        : nullptr;

    // Splits blocks larger than prepared: 1000 samples with a prepared size of 512 run as chunks
    // of 512 and 488.
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        processChunk (buffer, numInputChannels, offset, juce::jmin (maxBlockSize, numSamples - offset), inputs,
                      settings);

    if (demoRenderer != nullptr)
        demo.publishMix();
    capture.appendOutput (buffer);

    // A new latency (the limiter switched) is reported to the host from the message thread.
    if (settings.latency != getLatencySamples() && pendingLatency.exchange (settings.latency) != settings.latency)
        requests.request();
    // Published every block for the message thread, which answers getTailLengthSeconds from it.
    tail.publish (engine->getTailSeconds() + 0.1);
}

BlockTransport MachineProcessor::readTransport (int& hostPlayState) const
{
    // 120 BPM and 4/4 stand in when the host gives none.
    BlockTransport transport;
    // Every field keeps its default unless the host gives a finite, valid value; -1 means no play
    // head or no position.
    hostPlayState = -1;
    auto* head = getPlayHead();
    if (head == nullptr)
        return transport;
    const auto position = head->getPosition();
    if (! position)
        return transport;

    if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite (*tempo) && *tempo > 0.0)
        transport.bpm = *tempo;
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        transport.ppqPosition = *ppq;
        transport.positionValid = true;
    }
    transport.playing = position->getIsPlaying();
    hostPlayState = transport.playing ? 1 : 0;
    // Time signature and bar start are read only for machines with exploding collisions.
    if (! definition.explodingCollisions)
        return transport;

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
    return transport;
}

void MachineProcessor::processChunk (juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int n,
                                     const ObjectInputs& inputs, const BlockSettings& settings) noexcept
{
    // The chunk's steps run in a fixed order: input, scope tap, demo input copy, echo rendering,
    // output stages, demo mix, then the path advances.
    path.takeInput (buffer, numInputChannels, offset, n);
    float* workL = path.workLeft();
    float* workR = path.workRight();
    capture.feedScope (workL, workR, n);
    if (demoRenderer != nullptr)
        demo.copyInput (workL, workR, n);

    echoBank.renderChunkObjects (*engine, motion, workL, workR, n, inputs, demoOwner != nullptr && demoHold.load(),
                                 settings.blowUpOn ? &path.getBlowUp() : nullptr);

    path.writeOutput (buffer, offset, n, settings, definition.mixKeepsDry, definition.lookAheadLimiter, isBypassed(),
                      echoBank.getBaseLatency());

    if (demoRenderer != nullptr)
        demo.updateMix (*demoRenderer, buffer.getWritePointer (0, offset),
                        buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, offset) : nullptr, n,
                        demoActiveThisBlock);

    // Advancing last keeps this chunk's offsets valid for every step above.
    path.advance (n);
}

//==============================================================================
// Plug-in state

PluginStateCodec MachineProcessor::stateCodec()
{
    // A codec is built per call around references to the live members, so reading and writing
    // always act on the current state.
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

} // namespace kesh
