/*
 * Runs the per-16-sample control of all eight voices and the one-off initialisation of the first
 * process call. runControlStep computes the delay targets first, because the ducking release, the
 * glide hand-over, the detune and the filters all read them. Motion is updated before detune, so a
 * hand-over reads the previous control step's detune. runFirstCallInitialisation sets the same
 * values without smoothing. It also writes voiceClockRatio and lastDoppler so that the first
 * control step sees no change in the ratio or the doppler setting.
 */
#include "echo/ControlStep.h"

#include "echo/ControlState.h"
#include "echo/DelayGlide.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTime.h"
#include "echo/EchoTransport.h"
#include "echo/GlideCoefficients.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceFilters.h"
#include "echo/VoiceGlitchState.h"
#include "echo/blocks/FastMath.h"
#include "echo/types/ClockRead.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
using Voices = EchoVoice[numEchoVoices];
using Controls = VoiceControl[numEchoVoices];

/** Detune offsets in samples at 44.1 kHz that keep coinciding voices from combing. */
constexpr double detuneOffsets[numEchoVoices] = { 0.0, 31.0, 37.0, 41.0, 43.0, 47.0, 53.0, 59.0 };

// Every voice gets a target, active or not.
void updateDelayTargets (Voices& voices, const Controls& controls, const EchoConstants& k, const EchoTransport& t,
                         const EchoSettings& s) noexcept
{
    for (int i = 0; i < numEchoVoices; ++i)
        voices[i].delayTarget = voiceDelayTarget (controls[i], voices[i].objectUpdateSample, k, t, s);
}

// Only CLOCK voices are touched. On a ratio change their filters are first set at once and then
// smoothed as on every step. When the ratio falls, the blend jumps straight to its target.
// Otherwise the blend moves 2% of the way to its target each control step.
void updateClockVoices (Voices& voices, int clockRatio, const EchoConstants& k, double wear) noexcept
{
    const double blendTarget = clockRatio > 1 ? 1.0 : 0.0;
    for (EchoVoice& v : voices)
    {
        if (v.type != typeClock)
            continue;
        if (v.clockStage.voiceClockRatio != clockRatio)
        {
            const int old = v.clockStage.voiceClockRatio;
            v.clockStage.voiceClockRatio = clockRatio;
            setClockFilters (v.clockStage, k, clockRatio, wear, false);
            if (clockRatio < old)
                v.clockStage.clockBlend = blendTarget;
        }
        setClockFilters (v.clockStage, k, clockRatio, wear, true);
        v.clockStage.clockBlend += (blendTarget - v.clockStage.clockBlend) * 0.02;
    }
}

// Uses the shortest target among active voices, or a quarter second when none is active. The time
// constant is half that delay in milliseconds, clamped to 60..600 and divided by 3. Example: at 48
// kHz a 24000-sample echo gives 83.3 ms, for a coefficient of about 0.00025.
double duckReleaseOf (const Voices& voices, const Controls& controls, double fs) noexcept
{
    double m = fs / 4.0;
    bool any = false;
    for (int k = 0; k < numEchoVoices; ++k)
        if (controls[k].active)
        {
            m = any ? std::min (m, voices[k].delayTarget) : voices[k].delayTarget;
            any = true;
        }
    const double t = std::clamp (m * 0.5 * 1000.0 / fs, 60.0, 600.0) / 3.0;
    return 1.0 - std::exp (-1.0 / (t * 0.001 * fs));
}

/** Motion detection with hysteresis; a voice that starts or stops moving hands its glide over. Returns whether
    some sounding voice's ball is moving. */
bool updateMotion (Voices& voices, const Controls& controls, GlideCoefficients& glide, const EchoConstants& k,
                   const EchoTransport& t, double doppler) noexcept
{
    bool any = false;
    for (int i = 0; i < numEchoVoices; ++i)
    {
        EchoVoice& v = voices[i];
        const VoiceControl& c = controls[i];
        // A velocity counts only while the object's last update is less than motionWindow samples
        // old. The thresholds form a hysteresis: motion starts above 0.02 and stops at 0.01 or
        // below.
        const double speed = t.sampleCounter - v.objectUpdateSample < k.motionWindow ? std::fabs (c.velocity) : 0.0;
        const bool moving = speed > (v.inMotion ? 0.01 : 0.02);
        if (moving != v.inMotion)
        {
            // Runs before the flag flips and before the glide times are recomputed, because
            // setGlideTimes scales its times by the new motion state.
            handOverGlide (v, moving);
            v.inMotion = moving;
            setGlideTimes (v, glide, k.sampleRate, t.bpm, doppler);
        }
        if (v.inMotion && c.active && c.moving && ! v.glitchActive && ! v.exploded)
            any = true;
    }
    return any;
}

// Voice 0 is never detuned. Each active voice is compared only with the lower-numbered active
// voices. Targets are at least 3, so lo is never 0.
void updateDetune (Voices& voices, const Controls& controls, double fs) noexcept
{
    for (int k = 1; k < numEchoVoices; ++k)
    {
        EchoVoice& v = voices[k];
        if (! controls[k].active)
            continue; // an inactive voice keeps its detune
        double detune = 0.0;
        for (int j = 0; j < k; ++j)
        {
            if (! controls[j].active)
                continue;
            const double a = v.delayTarget;
            const double b = voices[j].delayTarget;
            const double hi = std::max (a, b);
            const double lo = std::min (a, b);
            const double ratio = hi / lo;
            // The voices coincide if they are within 2 ms of each other, or, when both levels are
            // above 0.7, if the longer target lies within one sample of a whole multiple of the
            // shorter. Example: voice 2 at 48 kHz gets round(37 × 48000 / 44100) = 40 samples.
            const bool coincide = hi - lo < 0.002 * fs
                || (std::fabs (ratio - std::round (ratio)) * lo < 1.0 && controls[k].level > 0.7
                    && controls[j].level > 0.7);
            if (coincide)
            {
                detune = std::round (detuneOffsets[k] * fs / 44100.0);
                break;
            }
        }
        v.detune = detune;
    }
}

void updatePan (Voices& voices, const Controls& controls, const EchoConstants& k, bool flyBy) noexcept
{
    for (int i = 0; i < numEchoVoices; ++i)
    {
        EchoVoice& v = voices[i];
        const VoiceControl& c = controls[i];
        if (flyBy && c.active)
        {
            v.panKick = flushTiny (v.panKick * k.panKickDecay);
            // The pan target is the velocity scaled so that 0.6 reaches a full side, plus the
            // decaying kick, clamped to -1..1. The attack rate applies while the pan moves outward
            // and the release rate while it returns.
            const double t = std::clamp (std::clamp (c.velocity / 0.6, -1.0, 1.0) + v.panKick, -1.0, 1.0);
            v.pan += (t - v.pan) * (std::fabs (t) > std::fabs (v.pan) ? k.panAttack : k.panRelease);
        }
        else
        {
            // Without fly-by, or for an inactive voice, the kick is dropped and the pan returns to
            // the centre.
            v.panKick = 0.0;
            v.pan += (0.0 - v.pan) * k.panRelease;
        }
        v.pan = flushTiny (v.pan);
    }
}
} // namespace

double voiceDelayTarget (const VoiceControl& c, int64_t objectUpdateSample, const EchoConstants& k,
                         const EchoTransport& t, const EchoSettings& s) noexcept
{
    const double fs = k.sampleRate;
    // The extrapolation uses at most 0.1 s of velocity, and the position is kept within 0..1.
    // Example: at 120 bpm and 48 kHz, 0.5 beat with clockShift 1 gives 24000 samples.
    const double age = static_cast<double> (t.sampleCounter - objectUpdateSample) / fs;
    const double p = std::clamp (c.position + c.velocity * std::min (age, 0.1), 0.0, 1.0);
    const double beats = positionToDelay (p, s.rangeIndex);
    const double d = 60.0 / t.bpm * fs * beats * static_cast<double> (1 << s.clockShift);
    return std::round (d < 3.0 ? 3.0 : std::min (k.maxDelaySamples, d));
}

int32_t clockRatioOf (int rangeIndex, int clockShift) noexcept
{
    // rangeIndex is clamped to the table's 9 entries. Example: a 3-beat range with shift 2 gives 2
    // << 2 = 8, and an 8-beat range with shift 2 gives 32, which is capped at 16.
    const double x = echoDivisionBeats[std::clamp (rangeIndex, 0, 8)];
    const int r = x <= 2.0 ? 1 : (x <= 4.0 ? 2 : (x <= 6.0 ? 4 : 8));
    return std::min (16, r << clockShift);
}

void runControlStep (ControlState& control, GlideCoefficients& glide, Voices& voices, const Controls& controls,
                     VoiceGlitchState (&published)[numEchoVoices], const EchoConstants& k, const EchoTransport& t,
                     const EchoSettings& s) noexcept
{
    // 1-3: echo times, the clock ratio and the CLOCK voices' filters
    updateDelayTargets (voices, controls, k, t, s);
    control.clockRatio = clockRatioOf (s.rangeIndex, s.clockShift);
    updateClockVoices (voices, control.clockRatio, k, s.wear);

    // 4: drive, the glide times of a new "doppler" setting, the ducking's release
    control.drive.update (s.driveDb, true);
    // Glide times are recomputed only when the setting changes. lastDoppler starts at -1, so they
    // are always computed once.
    if (s.doppler != control.lastDoppler)
    {
        control.lastDoppler = s.doppler;
        for (EchoVoice& v : voices)
            setGlideTimes (v, glide, k.sampleRate, t.bpm, s.doppler);
    }
    control.duckRelease = duckReleaseOf (voices, controls, k.sampleRate);

    // 5-9: motion, detune, pan and the voices' filters
    control.anyVoiceInMotion = updateMotion (voices, controls, glide, k, t, s.doppler);
    updateDetune (voices, controls, k.sampleRate);
    updatePan (voices, controls, k, s.flyBy);
    for (int i = 0; i < numEchoVoices; ++i)
        updateVoiceFilters (voices[i], controls[i], k, s.clockShift, true);

    // 10: the glitching voices' filters follow their progress, and their state is published
    for (int i = 0; i < numEchoVoices; ++i)
        if (voices[i].glitchActive)
        {
            updateGlitchFilters (voices[i], k.sampleRate);
            publishVoiceState (voices[i], published[i]);
        }
}

// Drive and filters are set at once (false), and voiceClockRatio is preset so that
// updateClockVoices sees no ratio change afterwards. Delay targets come before
// setVoiceDelayStates, which snaps to them plus each voice's existing detune. The blend is set
// straight to its target.
void runFirstCallInitialisation (ControlState& control, GlideCoefficients& glide, Voices& voices,
                                 const Controls& controls, const EchoConstants& k, const EchoTransport& t,
                                 const EchoSettings& s) noexcept
{
    control.drive.update (s.driveDb, false);
    control.clockRatio = clockRatioOf (s.rangeIndex, s.clockShift);
    for (EchoVoice& v : voices)
        v.clockStage.voiceClockRatio = control.clockRatio;
    updateDelayTargets (voices, controls, k, t, s);
    for (EchoVoice& v : voices)
    {
        setVoiceDelayStates (v, k, control.clockRatio);
        setGlideTimes (v, glide, k.sampleRate, t.bpm, s.doppler);
    }
    control.lastDoppler = s.doppler;
    for (int i = 0; i < numEchoVoices; ++i)
    {
        EchoVoice& v = voices[i];
        updateVoiceFilters (v, controls[i], k, s.clockShift, false);
        v.stereoWidth = v.stereoWidthTarget;
        v.clockStage.clockBlend = control.clockRatio > 1 ? 1.0 : 0.0;
        setClockFilters (v.clockStage, k, control.clockRatio, s.wear, false);
    }
}
} // namespace kesh::echo
