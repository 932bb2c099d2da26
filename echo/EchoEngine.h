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
#include "echo/VoiceGlitchState.h"
#include "echo/WowFlutter.h"
#include "echo/blocks/ColouredNoise.h"
#include "echo/blocks/DelayRing.h"
#include "machine/core/MachineEngine.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace kesh::echo
{
/** The echo machine's engine: eight echo voices, one per ball of the field, of four types
    ("TAPE", "SPLICE", "CLOCK", "SHIMMER"), with freeze, wear, doppler and collision behaviour.

    All state is plain members so that the voice stages can work on it directly. Construction allocates
    nothing; only prepare() sizes buffers. Calling process() before prepare() is harmless: it writes silence. */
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

    //==========================================================================
    EchoConstants constants; // the rates and the constants derived from them
    EchoTransport transport;
    EchoSettings settings;
    ControlState control;    // what the control step works out every 16 samples
    GlideCoefficients glide; // shared by the voices' glides, recomputed with their glide times
    DuckState ducking;

    // Objects
    EngineObject objects[numVoices] = {};
    int32_t objectCount = 0;
    bool objectsSet = false;
    bool ballDisabled[numVoices] = {};
    VoiceControl controls[numVoices];

    // Voices
    EchoVoice voices[numVoices];

    // Freezing
    FreezeState freezing;
    FreezeCapture capture;

    // Glitch: what the glitching voices contributed to the output this sample (into the capture)
    double glitchSumLeft = 0.0;
    double glitchSumRight = 0.0;

    // Modulation
    WowFlutter wowFlutter;

    // Each voice's glitch state as published for the interface (written on the audio thread only).
    VoiceGlitchState glitchStates[numVoices];

    /** Message thread: a consistent copy of voice k's published glitch state; false for a voice outside
        0..7 or when 64 attempts all met a write in progress (`out` then stays unchanged). */
    bool readVoiceGlitchState (int voice, VoiceGlitchSnapshot& out) const noexcept
    {
        return voice >= 0 && voice < numVoices && glitchStates[voice].read (out);
    }

    // Set when any ball explodes; cleared only by prepare(). [0] is read by the object mapping,
    // [1] by the echo scene on the message thread.
    std::atomic<uint8_t> explosionLatch[2];

    // Loop state
    EchoLoopState loop;

private:
    bool prepared = false;
};
} // namespace kesh::echo
