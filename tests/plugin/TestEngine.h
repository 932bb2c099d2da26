#pragma once

#include "machine/MachineDefinition.h"
#include "machine/core/MachineEngine.h"

#include <vector>

namespace kesh::test
{
/** A small engine with a configurable latency, types and parameters; it records what it is told. */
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
            left[i] *= settings.gain;
            right[i] *= settings.gain;
        }
    }
    int getLatencySamples() const override { return settings.latency; }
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
