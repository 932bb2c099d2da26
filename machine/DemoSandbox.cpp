#include "machine/DemoSandbox.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"

#include <cmath>

namespace kesh
{
namespace
{
std::atomic<MachineProcessor*> demoToken { nullptr };

float raisedCosine (float position) noexcept
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * position);
}

/** One step of a linear fade position towards its target, landing on it exactly. */
float moveTowards (float position, float target, float step) noexcept
{
    return position < target ? std::min (target, position + step) : std::max (target, position - step);
}
} // namespace

MachineProcessor* DemoSandbox::tokenHolder() noexcept
{
    return demoToken.load();
}

DemoSandbox::DemoSandbox (MachineProcessor& o) : owner (o)
{
}

DemoSandbox::~DemoSandbox()
{
    // The owner gives back its undo hold and the token first (its destructor); the sandbox goes last.
    MachineProcessor* expected = &owner;
    demoToken.compare_exchange_strong (expected, nullptr);
}

//==============================================================================
int DemoSandbox::status() const
{
    if (demoRunning)
        return running;
    if (! owner.demoCapable || owner.isNonRealtime())
        return unavailable;
    if (owner.isBypassed())
        return powerOff;
    auto* holder = demoToken.load();
    if (holder != nullptr && holder != &owner)
        return heldElsewhere;
    return running;
}

void DemoSandbox::buildSandbox()
{
    MachineDefinition copy (owner.definition);
    copy.isDemoSandbox = true;
    copy.printHistorySeconds = 0.0;
    if (copy.demoMixDefault >= 0.0f)
        copy.mixDefault = copy.demoMixDefault;
    sandbox = std::make_unique<MachineProcessor> (std::move (copy));
    sandbox->demoOwner = this;
    sandbox->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    motionSnapshot = std::make_unique<MotionSnapshot>();

    sandboxRawValues.clear();
    for (auto* p : sandbox->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        sandboxRawValues.push_back (withId != nullptr ? sandbox->parameters.getRawParameterValue (withId->paramID)
                                                      : nullptr);
    }
    restoreValues.assign (sandboxRawValues.size(), 0.0f);
    restoreRawValues.assign (sandboxRawValues.size(), 0.0f);
}

void DemoSandbox::resetSandboxParameters()
{
    auto& tree = sandbox->parameters;
    for (auto* p : sandbox->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    for (int i = 0; i < 8; ++i)
        if (auto* db = tree.getParameter (objectParamId (i, "db")))
            db->setValueNotifyingHost (db->convertTo0to1 (0.0f));
    for (auto* id : { "limit", "autolevel", "output" })
        if (auto* mine = owner.parameters.getParameter (id))
            if (auto* theirs = tree.getParameter (id))
                theirs->setValueNotifyingHost (mine->getValue());
}

void DemoSandbox::settleUnfinishedRewind() noexcept
{
    // A fade-out whose rewind never came is acknowledged without restoring, so the sandbox fades in.
    const int32_t fade = fadeOutRequest.load();
    if (rewindRequest.load() != fade)
    {
        rewindSkip.store (fade);
        rewindRequest.store (fade);
    }
}

bool DemoSandbox::takeSandboxForPreparation() noexcept
{
    // Not ready: the audio thread never runs it, and it is prepared before the flag publishes it.
    if (! sandboxReady.load (std::memory_order_acquire))
        return true;
    // Still heard: it goes on as it is.
    if (demoMix.load (std::memory_order_acquire) != 0.0f)
        return false;
    // Silent, but a block may be running it this very moment (a start, stop and start within one
    // block). The flag goes down first and the claim is read after it; the audio thread claims
    // before it reads the flag (all sequentially consistent), so either that block saw the flag
    // down, or its claim is seen here and the sandbox goes on as it is.
    sandboxReady.store (false);
    if (! sandboxClaimed.load())
        return true;
    sandboxReady.store (true, std::memory_order_release);
    return false;
}

int DemoSandbox::start()
{
    if (demoRunning)
        return running;
    if (! owner.demoCapable || owner.isNonRealtime())
        return unavailable;
    if (owner.isBypassed())
        return powerOff;
    MachineProcessor* expected = nullptr;
    if (! demoToken.compare_exchange_strong (expected, &owner) && expected != &owner)
        return heldElsewhere;

    if (sandbox == nullptr)
        buildSandbox();

    resetSandboxParameters();

    if (takeSandboxForPreparation())
    {
        sandbox->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        sandbox->prepareToPlay (sampleRate, blockSize);

        auto& motion = sandbox->motion;
        motion.discardPendingEvents();
        const auto& sim = motion.simulation();
        MotionModel fresh;
        initMotionModel (fresh);
        fresh.anchorBeat = sim.songPosition;
        fresh.tempo = sim.tempo;
        fresh.anchorPending = ! sim.followingHost;
        fresh.friction = sim.frictionInForce;
        if (owner.definition.explodingCollisions)
        {
            fresh.respawn = sim.respawnSetting;
            fresh.barBeats = sim.barLength;
            fresh.barPhase = sim.barPhase;
        }
        motion.setModel (fresh);

        for (int i = 0; i < 8; ++i)
            for (int g = 0; g < 4; ++g)
                sandbox->setObjectGesture (i, g, 0.0f);
        if (owner.definition.demoEngineHook)
            owner.definition.demoEngineHook (*sandbox->engine);
        sandbox->demoHold.store (false);
        sandboxFade = 1.0f;
        sandboxReady.store (true, std::memory_order_release);
    }
    else
    {
        sandbox->motion.pushMotionEvent (clearAllMotionEvent());
    }

    sandbox->demoHold.store (false);
    settleUnfinishedRewind();

    owner.undo.beginDemoHold();

    demoStopRequest.store (false);
    demoRunning = true;
    demoAudioActive.store (true);
    return running;
}

void DemoSandbox::stop()
{
    if (! demoRunning)
        return;
    demoAudioActive.store (false);
    demoRunning = false;
    if (sandbox != nullptr)
    {
        sandbox->demoHold.store (false);
        settleUnfinishedRewind();
    }
    owner.undo.endDemoHold();
    MachineProcessor* expected = &owner;
    demoToken.compare_exchange_strong (expected, nullptr);
}

void DemoSandbox::cancelFromOutside() noexcept
{
    if (demoAudioActive.exchange (false))
        demoStopRequest.store (true);
}

void DemoSandbox::captureRestorePoint()
{
    if (! demoRunning || sandbox == nullptr)
        return;
    const auto& params = sandbox->getParameters();
    const size_t count = std::min ((size_t) params.size(), restoreValues.size());
    for (size_t i = 0; i < count; ++i)
    {
        restoreValues[i] = params[(int) i]->getValue();
        restoreRawValues[i] = sandboxRawValues[i] != nullptr ? sandboxRawValues[i]->load() : 0.0f;
    }
    restorePointRequest.fetch_add (1);
}

void DemoSandbox::setPlaying (bool hold)
{
    if (demoRunning && sandbox != nullptr)
        sandbox->demoHold.store (hold);
}

void DemoSandbox::requestFadeOut()
{
    if (demoRunning)
        fadeOutRequest.fetch_add (1);
}

bool DemoSandbox::isFadeOutDone() const noexcept
{
    return ! demoRunning || fadeOutDone.load() == fadeOutRequest.load();
}

void DemoSandbox::rewind()
{
    if (! demoRunning || sandbox == nullptr)
        return;
    const auto& params = sandbox->getParameters();
    const size_t count = std::min ((size_t) params.size(), restoreValues.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (params[(int) i]->getValue() != restoreValues[i])
            params[(int) i]->setValueNotifyingHost (restoreValues[i]);
        if (sandboxRawValues[i] != nullptr && sandboxRawValues[i]->load() != restoreRawValues[i])
            sandboxRawValues[i]->store (restoreRawValues[i]);
    }
    rewindRequest.store (fadeOutRequest.load());
}

bool DemoSandbox::isRewindDone() const noexcept
{
    return ! demoRunning || rewindDone.load() == rewindRequest.load();
}

//==============================================================================
void DemoSandbox::prepare (double rate, int block)
{
    sampleRate = rate;
    blockSize = block;
    const int size = (block + 3) & ~3;
    if (demoInput.getNumSamples() != size)
        demoInput.setSize (2, size, false, true, false);
    cancelFromOutside();
    sandboxReady.store (false, std::memory_order_release);
    demoMixPosition = 0.0f;
    demoMix.store (0.0f);
}

MachineProcessor* DemoSandbox::prepareBlock (const juce::AudioBuffer<float>& buffer, int numInputChannels,
                                             int numSamples, int playState, bool& active) noexcept
{
    active = false;

    float peak = 0.0f;
    for (int c = 0; c < std::min (buffer.getNumChannels(), numInputChannels); ++c)
    {
        const float* data = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (std::abs (data[i]) > peak) // NaN never raises the peak
                peak = std::abs (data[i]);
    }
    for (float held = inputPeakHold.load(); peak > held && ! inputPeakHold.compare_exchange_weak (held, peak);)
    {
    }

    hostPlayState.store (playState, std::memory_order_relaxed);

    if (demoMixPosition <= 0.0f)
        demoCancelled = false;
    active = demoAudioActive.load();
    if (active)
        demoCancelled = false;

    if (active && owner.isBypassed())
    {
        demoAudioActive.store (false);
        demoStopRequest.store (true);
        active = false;
        demoCancelled = true;
    }

    // The claim, then the flag: the message thread sets the sandbox up, pointer included, before it
    // publishes the flag, so the pointer is read only after the flag says it is ready, and it
    // prepares the sandbox afresh only when no block has claimed it (takeSandboxForPreparation).
    sandboxClaimed.store (true);
    bool run = sandboxReady.load() && sandbox != nullptr && (active || demoMixPosition > 0.0f);
    if (run && owner.isNonRealtime())
    {
        // Offline rendering never contains the demonstration.
        demoMixPosition = 0.0f;
        if (active)
        {
            demoAudioActive.store (false);
            demoStopRequest.store (true);
        }
        active = false;
        run = false;
    }

    // Released, so a start that finds the mix at 0 sees every use of the sandbox before it.
    demoMix.store (demoMixPosition, std::memory_order_release);
    if (! run)
    {
        sandboxClaimed.store (false, std::memory_order_release);
        return nullptr;
    }
    sandbox->setPlayHead (owner.getPlayHead());
    return sandbox.get();
}

void DemoSandbox::copyInput (const float* left, const float* right, int numSamples) noexcept
{
    const int n = std::min (numSamples, demoInput.getNumSamples());
    demoInput.copyFrom (0, 0, left, n);
    demoInput.copyFrom (1, 0, right, n);
}

void DemoSandbox::updateMix (MachineProcessor& box, float* left, float* right, int numSamples, bool active) noexcept
{
    const int n = std::min (numSamples, demoInput.getNumSamples());
    juce::AudioBuffer<float> view (demoInput.getArrayOfWritePointers(), 2, 0, n);
    box.processBlock (view, demoMidi);
    float* boxL = demoInput.getWritePointer (0);
    float* boxR = demoInput.getWritePointer (1);

    // Rewind fades of the sandbox's own output: out in 10 ms while a fade-out is pending, back in 20 ms.
    const float rate = (float) sampleRate;
    const bool fadingOut = fadeOutRequest.load() != rewindDone.load();
    if (fadingOut || sandboxFade < 1.0f)
    {
        const float fadeTarget = fadingOut ? 0.0f : 1.0f;
        const float fadeStep = 1.0f / ((fadingOut ? 0.01f : 0.02f) * rate);
        for (int i = 0; i < n; ++i)
        {
            sandboxFade = moveTowards (sandboxFade, fadeTarget, fadeStep);
            const float g = raisedCosine (sandboxFade);
            boxL[i] *= g;
            boxR[i] *= g;
        }
        if (fadingOut && sandboxFade <= 0.0f)
            fadeOutDone.store (fadeOutRequest.load());
    }

    // The cross-fade between the owner's sound and the sandbox's.
    const float target = active ? 1.0f : 0.0f;
    const float step =
        demoCancelled && ! active ? (float) (1.0 / std::max (1.0, 0.01 * sampleRate)) : 1.0f / (0.3f * rate);
    for (int i = 0; i < n; ++i)
    {
        demoMixPosition = moveTowards (demoMixPosition, target, step);
        const float h = raisedCosine (demoMixPosition);
        left[i] += (boxL[i] - left[i]) * h;
        if (right != nullptr)
            right[i] += (boxR[i] - right[i]) * h;
    }
}

void DemoSandbox::syncSnapshot (MachineProcessor& box) noexcept
{
    box.motion.setSongLock (false);

    const int32_t pointRequest = restorePointRequest.load();
    if (pointRequest != restorePointDone.load() && motionSnapshot != nullptr)
    {
        box.motion.takeSnapshot (*motionSnapshot);
        motionSnapshot->valid = true;
        restorePointDone.store (pointRequest);
    }

    const int32_t request = rewindRequest.load();
    if (request != rewindDone.load())
    {
        if (request != rewindSkip.load() && motionSnapshot != nullptr)
        {
            box.motion.restoreSnapshot (*motionSnapshot);
            for (int i = 0; i < 8; ++i)
                for (int g = 0; g < 4; ++g)
                    box.setObjectGesture (i, g, 0.0f);
        }
        rewindDone.store (request);
    }
}
} // namespace kesh
