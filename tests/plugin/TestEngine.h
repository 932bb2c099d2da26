#pragma once

#include "machine/MachineDefinition.h"
#include "machine/core/MachineEngine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kesh::test
{
/** A small engine with a configurable latency, types, parameters and state text; it records what it
    is told, and (once recordInputs has reserved room) the input samples of both sides. */
class TestEngine : public MachineEngine
{
public:
    struct Settings
    {
        int latency = 0;
        int types = 2;
        double tail = 1.5;
        std::vector<EngineParameterInfo> parameters;
        float gain = 0.0f; // wet = gain x input (0: silent wet)
    };

    explicit TestEngine (Settings s) : settings (std::move (s)) {}

    void prepare (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepareCount;
    }
    void reset() override { ++resetCount; }
    void setDefaultType (int type) override { defaultType = type; }
    int getNumTypes() const override { return settings.types; }
    const char* getTypeName (int index) const override { return index == 0 ? "ONE" : "OTHER"; }
    void setDrive (float d) override { drive = d; }
    void setObjects (const EngineObject* objects, int count) override
    {
        lastObjects.assign (objects, objects + count);
        ++setObjectsCount;
    }
    void setTransport (double b, double, bool) override { bpm = b; }
    void process (float* left, float* right, int numSamples) override
    {
        maxSamplesSeen = numSamples > maxSamplesSeen ? numSamples : maxSamplesSeen;
        for (int i = 0; i < numSamples; ++i)
        {
            // Within the reserved room only, so recording never allocates on the audio thread.
            if (inputLeft.size() < inputLeft.capacity())
            {
                inputLeft.push_back (left[i]);
                inputRight.push_back (right[i]);
            }
            left[i] *= settings.gain;
            right[i] *= settings.gain;
        }
    }
    int getLatencySamples() const override { return settings.latency; }
    int writeState (char* buffer, int maxBytes) const override
    {
        const int n = std::min ((int) stateText.size(), maxBytes);
        if (n > 0)
            std::memcpy (buffer, stateText.data(), (size_t) n);
        return std::max (n, 0);
    }
    void readState (const char* data, int size) override
    {
        textRead.assign (data, (size_t) std::max (size, 0));
        ++readStateCount;
    }
    double getTailSeconds() const override { return settings.tail; }
    int getNumParameters() const override { return (int) settings.parameters.size(); }
    EngineParameterInfo getParameterInfo (int index) const override
    {
        return index >= 0 && index < (int) settings.parameters.size() ? settings.parameters[(size_t) index]
                                                                      : EngineParameterInfo {};
    }
    void setParameter (int index, float value) override
    {
        lastParameterIndex = index;
        lastParameterValue = value;
        ++setParameterCount;
    }
    void handleSceneEvent (const SceneEvent& event) override { events.push_back (event); }

    /** Records the first `samples` input samples of each side that process() is given from now on. */
    void recordInputs (size_t samples)
    {
        inputLeft.clear();
        inputRight.clear();
        inputLeft.reserve (samples);
        inputRight.reserve (samples);
    }

    Settings settings;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int prepareCount = 0;
    int resetCount = 0;
    int defaultType = -1;
    float drive = -1.0f;
    double bpm = 0.0;
    int maxSamplesSeen = 0;
    int setObjectsCount = 0;
    std::vector<EngineObject> lastObjects;
    int lastParameterIndex = -1;
    float lastParameterValue = 0.0f;
    int setParameterCount = 0;
    std::vector<SceneEvent> events; // reserved by the tests that read it
    std::vector<float> inputLeft, inputRight;
    std::string stateText; // what writeState writes (empty: nothing)
    std::string textRead;  // what readState was given last
    int readStateCount = 0;
};

/** A minimal definition: only the fields every machine must set, and a TestEngine factory. */
inline MachineDefinition minimalDefinition (TestEngine::Settings settings = {})
{
    MachineDefinition d;
    d.name = "Testmachine";
    d.settingsName = "Testmachine";
    d.defaultScreenScheme = 0;
    d.driveCaption = "TIME";
    d.makeEngine = [settings] { return std::make_unique<TestEngine> (settings); };
    return d;
}
} // namespace kesh::test
