#pragma once

#include "echo/ControlState.h"
#include "echo/DuckState.h"
#include "echo/EchoConstants.h"
#include "echo/EchoLoopState.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeCapture.h"
#include "echo/FreezeState.h"
#include "echo/GlideCoefficients.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceGlitchState.h"
#include "echo/WowFlutter.h"
#include "machine/core/MachineEngine.h"

#include <atomic>
#include <cstdint>

namespace kesh::echo
{
/** The echo machine's engine: eight echo voices, one per ball of the field, of four types
    ("TAPE", "SPLICE", "CLOCK", "SHIMMER"), with freeze, wear, doppler and collision behaviour.

    The engine holds its state as records, one per stage (the settings, the control step's values, the
    ducking, the freezing and its capture, the voices and their controls); its stages each work on the records
    they need. Construction allocates nothing; only prepare() sizes buffers. Calling process() before prepare()
    is harmless: it writes silence. */
class EchoEngine final : public MachineEngine
{
public:
    static constexpr int numVoices = numEchoVoices;
    static constexpr int numTypes = 4;
    static constexpr int latencySamples = 16;
    static constexpr double maxTailSeconds = 30.0;
    static constexpr double lowestSampleRate = 1000.0;
    static constexpr double highestSampleRate = 1536000.0; // 384 kHz at 4x oversampling; keeps ring sizes in int32

    EchoEngine() noexcept;
    ~EchoEngine() override = default;

    EchoEngine (const EchoEngine&) = delete;
    EchoEngine& operator= (const EchoEngine&) = delete;

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setDefaultType (int type) override;
    int getNumTypes() const override { return numTypes; }
    const char* getTypeName (int index) const override;
    void setDrive (float normalised) override;
    void setObjects (const EngineObject* objects, int count) override;
    void setTransport (double bpm, double ppqPosition, bool playing) override;
    void process (float* left, float* right, int numSamples) override;
    int getLatencySamples() const override { return latencySamples; }
    double getTailSeconds() const override;
    int getNumParameters() const override;
    EngineParameterInfo getParameterInfo (int index) const override;
    void setParameter (int index, float value) override;
    void handleSceneEvent (const SceneEvent& event) override;

    /** Switches a ball on or off; a change re-maps the stored objects at once when objects were set. */
    void setBallEnabled (int ball, bool enabled) noexcept;

    /** True once prepare() has sized every buffer. */
    bool isPrepared() const noexcept { return prepared; }

    /** Message thread: a consistent copy of voice k's published glitch state; false for a voice outside
        0..7 or when 64 attempts all met a write in progress (`out` then stays unchanged). */
    bool readVoiceGlitchState (int voice, VoiceGlitchSnapshot& out) const noexcept
    {
        return voice >= 0 && voice < numVoices && glitchStates[voice].read (out);
    }

    //==========================================================================
    // The types the interface reads on the message thread, published by the audio thread after every
    // block (publishShownTypes) and by reset(): lock-free, each value atomic.

    /** The global type 0..3 as last set by setDefaultType. */
    int getDefaultType() const noexcept { return shownDefaultType.load (std::memory_order_relaxed); }
    /** Voice 0..7's effective type 0..3: its own, or the global one when it follows it; the global type
        for a voice outside 0..7. */
    int getVoiceType (int voice) const noexcept
    {
        return voice >= 0 && voice < numVoices ? shownVoiceTypes[voice].load (std::memory_order_relaxed)
                                               : getDefaultType();
    }
    /** A ball has exploded since the engine was prepared. */
    bool hasExplosionLatched() const noexcept { return explosionLatch[1].load (std::memory_order_acquire) != 0; }

    /** What the voices' stages see of the engine's records (see VoiceEnvironment). */
    VoiceEnvironment voiceEnvironment() noexcept
    {
        return { constants, transport, settings, control, freezing, capture, glide, glitchStates, explosionLatch };
    }

    //==========================================================================
    EchoConstants constants; // the rates and the constants derived from them
    EchoTransport transport;
    EchoSettings settings;
    EchoLoopState loop;
    ControlState control;    // what the control step works out every 16 samples
    GlideCoefficients glide; // shared by the voices' glides, recomputed with their glide times
    WowFlutter wowFlutter;
    DuckState ducking;
    FreezeState freezing;
    FreezeCapture capture;

    VoiceControl controls[numVoices]; // what the field asks of each voice
    EchoVoice voices[numVoices];

    // Each voice's glitch state as published for the interface (written on the audio thread only).
    VoiceGlitchState glitchStates[numVoices];

    // Set when any ball explodes; cleared only by prepare(). [0] is read by the object mapping,
    // [1] by the echo scene on the message thread.
    std::atomic<uint8_t> explosionLatch[2];

    // The interface's copies (written on the audio thread only, read through the accessors above).
    std::atomic<int32_t> shownDefaultType { 0 };
    std::atomic<int32_t> shownVoiceTypes[numVoices] = {};

private:
    // The field's objects as last set, and the balls switched off: re-mapped when a ball is switched.
    EngineObject objects[numVoices] = {};
    int32_t objectCount = 0;
    bool objectsSet = false;
    bool ballDisabled[numVoices] = {};

    bool prepared = false;
};
} // namespace kesh::echo
