#pragma once

#include "machine/core/MotionEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kesh
{
class MachineProcessor;

/**
    The demonstration's sandbox, as the processor that owns it runs it: a second processor built
    from a copy of the machine definition that the user hears instead of their own sound while the
    demonstration plays, the cross-fade between the two, and the restore-point, fade-out and rewind
    handshake with which the demonstration restarts a chapter. One plug-in instance of the module
    holds the demonstration at a time.

    Message thread: start, status, stop and the handshake requests. Audio thread of the owner:
    prepareBlock, copyInput, updateMix. Audio thread of the sandbox: syncSnapshot.
*/
class DemoSandbox
{
public:
    enum Status
    {
        running = 0,
        heldElsewhere = 1,
        unavailable = 2,
        powerOff = 3
    };

    explicit DemoSandbox (MachineProcessor& owner);
    ~DemoSandbox();

    // --- message thread ---------------------------------------------------------------------
    int start();
    int status() const;
    void stop();
    bool isRunning() const noexcept { return demoRunning; }
    float getMix() const noexcept { return demoMix.load (std::memory_order_relaxed); }
    bool takeStopRequest() noexcept { return demoStopRequest.exchange (false); }
    int getHostPlayState() const noexcept { return hostPlayState.load (std::memory_order_relaxed); }
    float takeInputPeak() noexcept { return inputPeakHold.exchange (0.0f); }
    void captureRestorePoint();
    void setPlaying (bool hold);
    void requestFadeOut();
    bool isFadeOutDone() const noexcept;
    void rewind();
    bool isRewindDone() const noexcept;
    /** The state restore and program changes end a running demonstration from outside. */
    void cancelFromOutside() noexcept;
    /** The sandbox, while it exists (the heard processor while the demonstration runs). */
    MachineProcessor* getSandbox() const noexcept { return sandbox.get(); }

    // --- owner's preparation -----------------------------------------------------------------
    void prepare (double sampleRate, int maxBlockSize);

    // --- owner's audio thread ----------------------------------------------------------------
    /** Per block, before the owner's own processing; the sandbox when it runs this block. playState is
        the host's transport as the owner read it: 1 playing, 0 stopped, -1 no position given. */
    MachineProcessor* prepareBlock (const juce::AudioBuffer<float>& buffer, int numInputChannels, int numSamples,
                                    int playState, bool& active) noexcept;
    /** Copies a chunk's input (the right channel may be the left one again) for the sandbox. */
    void copyInput (const float* left, const float* right, int numSamples) noexcept;
    /** Runs the sandbox on the chunk and cross-fades the owner's output towards it. */
    void updateMix (MachineProcessor& sandbox, float* left, float* right, int numSamples, bool active) noexcept;
    /** After the block's chunks, when the sandbox ran: the cross-fade position for the interface;
        the block has finished with the sandbox. */
    void publishMix() noexcept
    {
        demoMix.store (demoMixPosition, std::memory_order_release);
        sandboxClaimed.store (false, std::memory_order_release);
    }

    // --- sandbox's audio thread ----------------------------------------------------------------
    /** At the start of a sandbox's block: song lock off, restore points and rewinds. */
    void syncSnapshot (MachineProcessor& sandbox) noexcept;

    /** The process-wide holder of the demonstration (null when nobody holds it). */
    static MachineProcessor* tokenHolder() noexcept;

private:
    void buildSandbox();
    /** Whether start may prepare the sandbox afresh: it is not ready, or silent and run by no block. */
    bool takeSandboxForPreparation() noexcept;
    void resetSandboxParameters();
    void settleUnfinishedRewind() noexcept;

    MachineProcessor& owner;
    std::unique_ptr<MachineProcessor> sandbox;
    bool demoRunning = false;
    std::atomic<bool> demoAudioActive { false };
    std::atomic<bool> demoStopRequest { false };
    std::atomic<bool> sandboxReady { false };   // set up and published by the message thread
    std::atomic<bool> sandboxClaimed { false }; // a block of the owner is between prepareBlock and publishMix
    bool demoCancelled = false;
    float demoMixPosition = 0.0f;
    std::atomic<float> demoMix { 0.0f };
    std::atomic<int32_t> hostPlayState { -1 };
    std::atomic<float> inputPeakHold { 0.0f };
    juce::AudioBuffer<float> demoInput;
    juce::MidiBuffer demoMidi;
    std::unique_ptr<MotionSnapshot> motionSnapshot;
    std::vector<float> restoreValues;
    std::vector<float> restoreRawValues;
    std::vector<std::atomic<float>*> sandboxRawValues;
    std::atomic<int32_t> restorePointRequest { 0 }, restorePointDone { 0 };
    std::atomic<int32_t> fadeOutRequest { 0 }, fadeOutDone { 0 };
    std::atomic<int32_t> rewindRequest { 0 }, rewindDone { 0 };
    std::atomic<int32_t> rewindSkip { -1 };
    float sandboxFade = 1.0f;
    double sampleRate = 48000.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (DemoSandbox)
};
} // namespace kesh
