/*
 * Advances the freeze state once per sample. stepFreeze smooths the manual freeze and freeze-add
 * amounts, follows the input peak, and updates the quiet and motion counters before calling
 * autoFreezeStep, which reads those counters and decides whether the automatic freeze rises, holds
 * or falls, possibly cutting a capture of the recent tail. The total returned is manual + (1 −
 * manual) times the automatic amount shaped by a raised cosine, while the bare manual amount goes
 * to sample.manualFreeze.
 */
#include "echo/FreezeState.h"

#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/FreezeCapture.h"
#include "echo/FreezeStart.h"
#include "echo/VoiceSampleContext.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
// Counters saturate at 2^40 instead of overflowing.
constexpr int64_t countCap = int64_t { 1 } << 40;
} // namespace

double stepFreeze (FreezeState& f, FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices], const EchoSettings& s,
                   const EchoConstants& k, bool anyVoiceInMotion, VoiceSampleContext& sample) noexcept
{
    const double smooth = k.freezeSmooth;
    f.freezeAmount += ((s.freeze ? 1.0 : 0.0) - f.freezeAmount) * smooth;
    // Snapping to exact 0 and 1 lets the tests x >= 1 and x <= 0 in autoFreezeStep be met.
    if (f.freezeAmount < 1.0e-9)
        f.freezeAmount = 0.0;
    else if (f.freezeAmount > 0.999999999)
        f.freezeAmount = 1.0;
    // Freeze add counts only while freeze is also on.
    f.freezeAddAmount += ((s.freezeAdd && s.freeze ? 1.0 : 0.0) - f.freezeAddAmount) * smooth;
    if (f.freezeAddAmount < 1.0e-9)
        f.freezeAddAmount = 0.0;

    const double m = std::max (std::fabs (sample.inputLeft), std::fabs (sample.inputRight));
    f.inputPeak = m > f.inputPeak ? m : flushTiny (f.inputPeak * k.peakDecay);
    // With a peak of 0.5, input is active above 0.05 and resets the quiet counter above 0.005; the
    // 0.001 floor applies at low peaks.
    f.inputActive = m > std::max (0.1 * f.inputPeak, 0.001);
    if (m > std::max (0.01 * f.inputPeak, 0.001))
        f.quietSamples = 0;
    else if (f.quietSamples < countCap)
        ++f.quietSamples;
    if (anyVoiceInMotion)
        f.sinceMotion = 0;
    else if (f.sinceMotion < countCap)
        ++f.sinceMotion;

    constexpr double pi = 3.14159265358979323846;
    const double n = autoFreezeStep (f, capture, voices, s, k, anyVoiceInMotion, sample);
    // Raised cosine: n 0.25 gives 0.146, n 0.5 gives 0.5. Worked total: manual 0.4 and shaped 0.5
    // give 0.4 + 0.6*0.5 = 0.7.
    const double shaped = n <= 0.0 ? 0.0 : (n >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * n));
    const double x = f.freezeAmount;
    sample.manualFreeze = x;
    return x + (1.0 - x) * shaped;
}

double autoFreezeStep (FreezeState& f, FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices],
                       const EchoSettings& s, const EchoConstants& k, bool anyVoiceInMotion,
                       const VoiceSampleContext& sample) noexcept
{
    const double x = f.freezeAmount;

    if (s.freeze)
    {
        // The manual freeze rules; once it is full it has taken over whatever the automatic one held.
        if (x >= 1.0)
        {
            f.autoFrozen = false;
            f.autoFreezeAmount = 0.0;
        }
        return f.autoFreezeAmount;
    }

    const double m = std::max (std::fabs (sample.inputLeft), std::fabs (sample.inputRight));
    const double q = std::max (0.01 * f.inputPeak, 0.001);
    // Loud means more than twice the quiet threshold.
    const bool loud = m > 2.0 * q;
    // An automatic freeze may start after quietShort quiet samples, but not once quietSamples
    // reaches holdLimit + quietShort.
    const int64_t quietEnd = k.holdLimit + k.quietShort;
    CaptureState& current = capture.current;

    bool rising = false;
    if (f.autoFrozen)
    {
        // Loud input or disabled auto freeze releases fast; recent motion within the quiet window
        // holds; anything else releases slowly.
        if (loud || ! s.autoFreeze)
        {
            f.autoFrozen = false;
            f.autoRelease = k.autoFreezeFastFall;
        }
        else if (f.sinceMotion < k.quietLong && f.quietSamples < quietEnd)
        {
            rising = true;
        }
        else
        {
            f.autoFrozen = false;
            f.autoRelease = k.autoFreezeSlowFall;
        }
    }
    else if (s.autoFreeze && f.quietSamples >= k.quietShort && f.quietSamples < quietEnd && anyVoiceInMotion)
    {
        // A still-fading amount re-engages on the existing capture without cutting a new one.
        if (f.autoFreezeAmount > 0.0)
        {
            f.autoFrozen = true;
            rising = true;
        }
        else
        {
            const int64_t d = capture.captureCount - capture.lastActiveCapture;
            // A new capture needs input to have been active once, no manual freeze, and a tail of
            // at most 4 s; d >= 0 rejects a stale lastActiveCapture.
            if (capture.lastActiveCapture > 0 && x <= 0.0 && d >= 0 && static_cast<double> (d) <= 4.0 * k.sampleRate)
            {
                // Loop the tail between the last moment the input was active and now.
                current.captureLength = static_cast<double> (d);
                current.captureAge = 0;
                capture.captureHold = 0;
                capture.captureClockShift = s.clockShift;
                // No copy is started on this path, so readPair keeps reading this capture from the
                // capture rings.
                capture.freezeCopyActive = current.freezeCopyDone = false;
                setVoiceLoops (voices, current.captureLength);
                f.autoFrozen = true;
                rising = true;
            }
        }
    }

    // Material older than 5.95 s switches the release to the fast fall.
    if (f.autoFreezeAmount > 0.0
        && static_cast<double> (current.captureAge) + current.captureLength > 5.95 * k.sampleRate)
        f.autoRelease = k.autoFreezeFastFall;

    // Linear steps, clamped to [0, 1].
    if (rising)
        f.autoFreezeAmount = std::min (1.0, f.autoFreezeAmount + k.autoFreezeRise);
    else if (f.autoFreezeAmount > 0.0)
        f.autoFreezeAmount = std::max (0.0, f.autoFreezeAmount - f.autoRelease);
    return f.autoFreezeAmount;
}
} // namespace kesh::echo
