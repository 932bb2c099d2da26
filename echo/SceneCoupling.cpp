/*
 * Turns the field's scene events into changes on the echo voices. Each event first adds to the
 * kick velocity of the balls it names, clamped per voice. A collision then runs the glitch burst
 * or the bounce figure on each valid ball, by the collide mode, and a side-wall hit in FLY-BY sets
 * the ball's pan.
 */
#include "echo/SceneCoupling.h"

#include "echo/CollisionGlitch.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceEnvironment.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
// Bound on a voice's kick velocity in either direction, so repeated hits saturate at plus or minus
// 0.5 instead of adding up without limit.
constexpr double maxKick = 0.5; // samples of delay per sample

bool isBall (int32_t index) noexcept
{
    return index >= 0 && index < numEchoVoices;
}

double strengthOf (float strength) noexcept
{
    return std::isnan (strength) ? 0.0 : std::clamp (static_cast<double> (strength), 0.0, 1.0);
}

// Adds to the voice's existing kick velocity rather than replacing it, then clamps. An index
// outside the voice array does nothing.
void kick (EchoVoice (&voices)[numEchoVoices], int32_t ball, double amount) noexcept
{
    if (! isBall (ball))
        return;
    EchoVoice& v = voices[ball];
    v.kickVelocity = std::clamp (v.kickVelocity + amount, -maxKick, maxKick);
}

// Negative values become 0 and large ones are capped at 2e9, below the int32_t maximum of
// 2147483647, before rounding.
int32_t roundedSamples (double x) noexcept
{
    return static_cast<int32_t> (std::round (std::clamp (x, 0.0, 2.0e9)));
}
} // namespace

void bounceVoice (EchoVoice& v, double strength, double bpm, double sampleRate) noexcept
{
    if (v.glitchActive || v.exploded)
        return;
    const double t = std::isnan (strength) ? 0.0 : std::clamp (strength, 0.0, 1.0);
    // One sixty-fourth note in samples: 60 / bpm is a quarter note in seconds, and a sixteenth of
    // it is a sixty-fourth. At 120 bpm and 48000 Hz that is 0.5 * 48000 / 16 = 1500 samples.
    const double q = 60.0 / bpm * sampleRate / 16.0;
    // At t = 0.5 and q = 1500 this gives (1 + 1) * 1500 = 3000 samples.
    v.bounceHalfSpeed = roundedSamples ((2.0 * t + 1.0) * q);
    // At t = 0.5 and q = 1500 this gives 1.5 * 4 * 1500 = 9000 samples.
    v.bounceSwap = roundedSamples ((t + 1.0) * 4.0 * q);
    v.retrigger = true;
    v.forcedJumps = t > 0.6 ? 2 : 1;
}

void handleSceneEvent (EchoVoice (&voices)[numEchoVoices], const VoiceControl (&controls)[numEchoVoices],
                       const VoiceEnvironment& env, const kesh::SceneEvent& event) noexcept
{
    // A NaN strength counts as 0. The kicks use half of it: plus or minus t / 2 for a collision,
    // and t / 8 for a wall hit.
    const double t = strengthOf (event.strength);
    const double s = t / 2.0;

    if (event.kind == kesh::SceneEvent::collision)
    {
        // The two balls' echo times are kicked in opposite directions.
        kick (voices, event.a, s);
        kick (voices, event.b, -s);
        // If a and b name the same ball, its two kicks cancel (unless the first one clamps) and
        // the mode action runs on it twice.
        for (const int32_t ball : { event.a, event.b })
        {
            if (! isBall (ball))
                continue;
            if (env.settings.collideMode == 2)
                collisionGlitch (voices[ball], controls[ball], t, env);
            else if (env.settings.collideMode == 1)
                bounceVoice (voices[ball], t, env.transport.bpm, env.constants.sampleRate);
        }
    }
    else if (event.kind == kesh::SceneEvent::wallBounce)
    {
        // A wall kick is always positive, whichever wall was hit.
        kick (voices, event.a, s / 4.0);
        if (env.settings.flyBy && isBall (event.a) && (event.wall == 0 || event.wall == 1))
        {
            EchoVoice& v = voices[event.a];
            // Wall 0 throws the ball fully left (-1) and wall 1 fully right (+1). Both the pan and
            // panKick are set to that value.
            v.pan = v.panKick = event.wall == 0 ? -1.0 : 1.0;
        }
    }
}
} // namespace kesh::echo
