#pragma once

#include "machine/core/EngineObject.h"
#include "machine/core/EngineParameterInfo.h"
#include "machine/core/SceneEvent.h"

namespace kesh
{
/** The sound of a machine, as the processor drives it. The order of the operations is fixed. */
class MachineEngine
{
public:
    virtual ~MachineEngine() = default;

    virtual void prepare (double sampleRate, int maxBlockSize) = 0;
    virtual void reset() = 0;
    virtual void setDefaultType (int type) = 0;
    virtual int getNumTypes() const = 0;
    virtual const char* getTypeName (int index) const = 0;
    virtual void setDrive (float normalised) = 0;
    virtual void setObjects (const EngineObject* objects, int count) = 0;
    virtual void setTransport (double bpm, double ppqPosition, bool playing) = 0;
    virtual void process (float* left, float* right, int numSamples) = 0;
    virtual int getLatencySamples() const = 0;
    virtual double getTailSeconds() const = 0;
    virtual double reservedValue() const { return 0.0; }
    /** Writes the engine's own state text; returns the bytes written (0: nothing to store). */
    virtual int writeState (char* buffer, int maxBytes) const
    {
        (void) buffer;
        (void) maxBytes;
        return 0;
    }
    virtual void readState (const char* data, int size)
    {
        (void) data;
        (void) size;
    }
    virtual int getNumParameters() const = 0;
    virtual EngineParameterInfo getParameterInfo (int index) const = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual int getObjectLevels (float* levels, int maxCount) const
    {
        (void) levels;
        (void) maxCount;
        return 0;
    }
    virtual void reservedHook() {}
    virtual void handleSceneEvent (const SceneEvent& event) = 0;
};
} // namespace kesh
