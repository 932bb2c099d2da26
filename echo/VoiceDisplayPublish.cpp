/*
 * Builds each voice's display record from its glitch state and, at a block's end, publishes all of
 * them with the default type and each voice's effective type for the interface.
 */
#include "echo/VoiceDisplayPublish.h"

#include "echo/EchoEngine.h"

#include <algorithm>

namespace kesh::echo
{
EchoVoiceDisplay voiceDisplayOf (const EchoVoice& v) noexcept
{
    const GlitchVoiceState& g = v.glitch;
    EchoVoiceDisplay d;
    d.serial = g.explosionCount;
    d.active = v.glitchActive;
    d.finished = v.exploded;
    d.sounding = v.glitchActive && g.wetAmount < 1.0;
    d.type = g.glitchMode;
    d.repeats = g.stutterCount;
    // Age over end, with the end floored at 1 so that a zero end cannot divide by zero: age 300 of
    // end 1200 gives 0.25, and an exploded voice always shows 1.
    d.progress = v.exploded
        ? 1.0f
        : static_cast<float> (std::clamp (
            static_cast<double> (v.glitchAge) / static_cast<double> (std::max<int64_t> (1, v.glitchEnd)), 0.0, 1.0));
    d.level = static_cast<float> (g.glitchStrength);
    d.repeatLevel = v.glitchActive ? static_cast<float> (g.stutterAmp) : 0.0f;
    return d;
}

void publishVoiceDisplays (EchoEngine& e) noexcept
{
    for (int k = 0; k < EchoEngine::numVoices; ++k)
    {
        e.voiceDisplays[k].publish (voiceDisplayOf (e.voices[k]));
        e.shownVoiceTypes[k].store (e.settings.effectiveType[k], std::memory_order_relaxed);
    }
    e.shownDefaultType.store (e.settings.defaultType, std::memory_order_relaxed);
}
} // namespace kesh::echo
