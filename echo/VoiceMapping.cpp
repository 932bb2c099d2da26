/*
 * Turns the field's objects into per-voice controls and stores them on the eight voices.
 * mapObjectsToVoices decides which object claims which voice, shares the gain among the claims,
 * converts each object with controlOfObject, turns unclaimed voices inactive in place and falls
 * back to the ghost echo. Every one of those paths stores through applyVoiceControl, which limits
 * ranges, keeps stored values for NaN fields, stamps update samples and handles re-arming.
 */
#include "echo/VoiceMapping.h"

#include "echo/EchoTransport.h"
#include "echo/GlitchRearm.h"
#include "echo/VoiceEnvironment.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** v limited to [lo, hi]; NaN gives the fallback. */
double limited (double v, double lo, double hi, double fallback) noexcept
{
    if (std::isnan (v))
        return fallback;
    return std::clamp (v, lo, hi);
}

/** The control an object asks of its voice; NaN fields stay NaN so that applyVoiceControl keeps the stored values. */
VoiceControl controlOfObject (const kesh::EngineObject& o, double gain) noexcept
{
    VoiceControl c;
    c.active = true;
    c.position = o.x;
    c.velocity = o.velocityX;
    c.level = o.height;
    c.levelVelocity = o.velocityY;
    c.gain = gain;

    const double width = o.width;
    if (std::isnan (width))
    {
        c.lowCutHz = c.highCutHz = std::nan ("");
    }
    else
    {
        // The width sets a band of w octaves centred on 1 kHz: width 0 gives w = 1 and 707–1414
        // Hz, while width 1 gives w = 10, which is above 9.5 and so yields the full 20 Hz–20 kHz
        // band.
        const double w = std::clamp (width, 0.0, 1.0) * 9.0 + 1.0;
        if (w > 9.5)
        {
            c.lowCutHz = 20.0;
            c.highCutHz = 20000.0;
        }
        else
        {
            c.lowCutHz = 1000.0 * std::exp2 (-w / 2.0);
            c.highCutHz = 1000.0 * std::exp2 (w / 2.0);
        }
    }

    c.panOffset = 0.0;
    c.reversed = o.flipped != 0;
    c.dubAmount = limited (o.gesture[0], 0.0, 1.0, 0.0);
    c.placementMode = std::clamp<int32_t> (o.type, 0, 2);
    c.moving = o.moving;
    return c;
}
} // namespace

VoiceControl ghostEchoControl() noexcept
{
    VoiceControl c;
    c.active = true;
    c.position = 5.0 / 14.0;
    c.velocity = 0.0;
    c.level = 0.55;
    c.levelVelocity = 0.0;
    c.gain = 1.0;
    c.lowCutHz = 20.0;
    c.highCutHz = 20000.0;
    c.panOffset = 0.0;
    c.reversed = false;
    c.dubAmount = 0.0;
    c.placementMode = 0;
    c.moving = false;
    return c;
}

void mapObjectsToVoices (VoiceControl (&controls)[numEchoVoices], EchoVoice (&voices)[numEchoVoices],
                         const VoiceEnvironment& env, const kesh::EngineObject* objects, int count,
                         const bool (&ballDisabled)[numEchoVoices]) noexcept
{
    constexpr int n = numEchoVoices;
    const int objectCount = objects == nullptr ? 0 : std::clamp (count, 0, n);

    bool claimed[n] = {};
    int voiceOf[n];
    int claims = 0;
    for (int i = 0; i < objectCount; ++i)
    {
        const int index = objects[i].index;
        // An index outside 0..n-1 falls back to the object's list position. A second object for
        // the same voice, or an object whose ball is disabled, gets -1 and so no voice.
        const int v = (index >= 0 && index < n) ? index : i;
        voiceOf[i] = -1;
        if (! claimed[v] && ! ballDisabled[v])
        {
            claimed[v] = true;
            voiceOf[i] = v;
            ++claims;
        }
    }

    // Equal-power share: four claims give each voice a gain of 0.5.
    const double gain = claims > 1 ? 1.0 / std::sqrt (static_cast<double> (claims)) : 1.0;
    for (int i = 0; i < objectCount; ++i)
        if (voiceOf[i] >= 0)
            applyVoiceControl (controls[voiceOf[i]], voices[voiceOf[i]], env, controlOfObject (objects[i], gain));

    for (int v = 0; v < n; ++v)
    {
        if (claimed[v])
            continue;
        // The other fields stay, so that a returning ball glides from where it was.
        VoiceControl c = controls[v];
        c.active = false;
        c.velocity = 0.0;
        c.levelVelocity = 0.0;
        applyVoiceControl (controls[v], voices[v], env, c);
    }

    // The ghost echo stays off once the first explosion latch is set.
    if (objectCount <= 0 && env.explosionLatch[0].load (std::memory_order_relaxed) == 0)
        applyVoiceControl (controls[0], voices[0], env, ghostEchoControl());
}

void applyVoiceControl (VoiceControl& stored, EchoVoice& v, const VoiceEnvironment& env,
                        const VoiceControl& in) noexcept
{
    VoiceControl c = in;
    c.position = limited (in.position, 0.0, 1.0, stored.position);
    c.velocity = limited (in.velocity, -4.0, 4.0, stored.velocity);
    c.level = limited (in.level, 0.0, 1.0, stored.level);
    c.levelVelocity = limited (in.levelVelocity, -4.0, 4.0, stored.levelVelocity);
    c.gain = limited (in.gain, 0.0, 1.0, stored.gain);
    c.lowCutHz = limited (in.lowCutHz, 20.0, 20000.0, stored.lowCutHz);
    // The high cut stays at or above both 40 Hz and the low cut; a NaN takes the stored value
    // raised to that same floor.
    c.highCutHz = limited (in.highCutHz, std::max (c.lowCutHz, 40.0), 20000.0,
                           std::max (stored.highCutHz, std::max (c.lowCutHz, 40.0)));
    c.panOffset = limited (in.panOffset, -1.0, 1.0, stored.panOffset);
    c.dubAmount = limited (in.dubAmount, 0.0, 1.0, stored.dubAmount);
    c.placementMode = std::clamp<int32_t> (in.placementMode, 0, 2);

    // A changed position or velocity stamps the current sample as the base from which the loop
    // extrapolates.
    if (c.position != stored.position || c.velocity != stored.velocity)
        v.objectUpdateSample = env.transport.sampleCounter;
    if (c.level != stored.level || c.levelVelocity != stored.levelVelocity)
        v.levelUpdateSample = env.transport.sampleCounter;
    if (! c.active)
        v.rearmPending = false;

    const bool rising = ! stored.active && c.active;
    // While a glitch runs, only active is taken over, so the glitch keeps the stored position,
    // level and band.
    if (v.glitchActive)
        stored.active = c.active;
    else
        stored = c;

    // If a ball turns active again while its glitch runs, the re-arm waits for the glitch to end;
    // after an explosion the voice is reset at once. An inactive control clears rearmPending
    // above, so a ball that leaves again cancels a deferred re-arm.
    if (rising && v.glitchActive)
        v.rearmPending = true; // the end of the glitch re-arms the voice
    else if (rising && v.exploded)
        resetVoice (v, stored, env); // the ball is back: its exploded voice is re-armed at once
}
} // namespace kesh::echo
