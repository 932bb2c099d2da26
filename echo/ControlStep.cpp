#include "echo/ControlStep.h"

#include "echo/DelayGlide.h"
#include "echo/EchoEngine.h"
#include "echo/VoiceFilters.h"
#include "echo/types/ClockRead.h"

#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** Detune offsets in samples at 44.1 kHz that keep coinciding voices from combing. */
constexpr double detuneOffsets[EchoEngine::numVoices] = { 0.0, 31.0, 37.0, 41.0, 43.0, 47.0, 53.0, 59.0 };

void updateClockVoices (EchoEngine& e) noexcept
{
    const double blendTarget = e.clockRatio > 1 ? 1.0 : 0.0;
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        EchoVoice& v = e.voices[k];
        if (v.type != typeClock)
            continue;
        if (v.voiceClockRatio != e.clockRatio)
        {
            const int old = v.voiceClockRatio;
            v.voiceClockRatio = e.clockRatio;
            setClockFilters (e, k, false);
            if (e.clockRatio < old)
                v.clockBlend = blendTarget;
        }
        setClockFilters (e, k, true);
        v.clockBlend += (blendTarget - v.clockBlend) * 0.02;
    }
}

void updateDuckRelease (EchoEngine& e) noexcept
{
    const double fs = e.constants.sampleRate;
    double m = fs / 4.0;
    bool any = false;
    for (int k = 0; k < EchoEngine::numVoices; ++k)
        if (e.controls[k].active)
        {
            m = any ? std::min (m, e.voices[k].delayTarget) : e.voices[k].delayTarget;
            any = true;
        }
    const double t = std::clamp (m * 0.5 * 1000.0 / fs, 60.0, 600.0) / 3.0;
    e.duckRelease = 1.0 - std::exp (-1.0 / (t * 0.001 * fs));
}

void updateMotion (EchoEngine& e) noexcept
{
    bool any = false;
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        EchoVoice& v = e.voices[k];
        const VoiceControl& c = e.controls[k];
        const double speed =
            e.transport.sampleCounter - v.objectUpdateSample < e.constants.motionWindow ? std::fabs (c.velocity) : 0.0;
        const bool moving = speed > (v.inMotion ? 0.01 : 0.02);
        if (moving != v.inMotion)
        {
            handOverGlide (e, k, moving);
            v.inMotion = moving;
            setGlideTimes (e, k);
        }
        if (v.inMotion && c.active && c.moving && ! v.glitchActive && ! v.exploded)
            any = true;
    }
    e.anyVoiceInMotion = any;
}

void updateDetune (EchoEngine& e) noexcept
{
    const double fs = e.constants.sampleRate;
    for (int k = 1; k < EchoEngine::numVoices; ++k)
    {
        EchoVoice& v = e.voices[k];
        if (! e.controls[k].active)
            continue; // an inactive voice keeps its detune
        double detune = 0.0;
        for (int j = 0; j < k; ++j)
        {
            if (! e.controls[j].active)
                continue;
            const double a = v.delayTarget;
            const double b = e.voices[j].delayTarget;
            const double hi = std::max (a, b);
            const double lo = std::min (a, b);
            const double ratio = hi / lo;
            const bool coincide = hi - lo < 0.002 * fs
                || (std::fabs (ratio - std::round (ratio)) * lo < 1.0 && e.controls[k].level > 0.7
                    && e.controls[j].level > 0.7);
            if (coincide)
            {
                detune = std::round (detuneOffsets[k] * fs / 44100.0);
                break;
            }
        }
        v.detune = detune;
    }
}

void updatePan (EchoEngine& e) noexcept
{
    const EchoConstants& k = e.constants;
    for (int i = 0; i < EchoEngine::numVoices; ++i)
    {
        EchoVoice& v = e.voices[i];
        const VoiceControl& c = e.controls[i];
        if (e.settings.flyBy && c.active)
        {
            v.panKick = flushTiny (v.panKick * k.panKickDecay);
            const double t = std::clamp (std::clamp (c.velocity / 0.6, -1.0, 1.0) + v.panKick, -1.0, 1.0);
            v.pan += (t - v.pan) * (std::fabs (t) > std::fabs (v.pan) ? k.panAttack : k.panRelease);
        }
        else
        {
            v.panKick = 0.0;
            v.pan += (0.0 - v.pan) * k.panRelease;
        }
        v.pan = flushTiny (v.pan);
    }
}
} // namespace

void runControlStep (EchoEngine& e) noexcept
{
    e.computeDelayTargets();
    e.computeClockRatio();
    updateClockVoices (e);

    e.updateDrive (true);
    if (e.settings.doppler != e.lastDoppler)
    {
        e.lastDoppler = e.settings.doppler;
        for (int k = 0; k < EchoEngine::numVoices; ++k)
            setGlideTimes (e, k);
    }
    updateDuckRelease (e);

    updateMotion (e);
    updateDetune (e);
    updatePan (e);
    for (int k = 0; k < EchoEngine::numVoices; ++k)
        updateVoiceFilters (e, k, true);
    // The glitching voices' filters and published states follow right after this step, in the sample loop
    // (updateGlitchFilters, publishVoiceState).
}

void runFirstCallInitialisation (EchoEngine& e) noexcept
{
    e.updateDrive (false);
    e.computeClockRatio();
    for (auto& v : e.voices)
        v.voiceClockRatio = e.clockRatio;
    e.computeDelayTargets();
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        setVoiceDelayStates (e, k);
        setGlideTimes (e, k);
    }
    e.lastDoppler = e.settings.doppler;
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        updateVoiceFilters (e, k, false);
        EchoVoice& v = e.voices[k];
        v.stereoWidth = v.stereoWidthTarget;
        v.clockBlend = e.clockRatio > 1 ? 1.0 : 0.0;
        setClockFilters (e, k, false);
    }
}
} // namespace kesh::echo
