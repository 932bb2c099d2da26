#pragma once

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;

/** Switches a voice to type t once its fade-out has reached 0: a running glitch ends first, the delay states
    restart from the target, the read memories and the type stages' filter states are cleared, and the clock
    state follows the engine's clock ratio. */
void switchType (EchoVoice& voice, int type, const VoiceControl& control, const VoiceEnvironment& environment) noexcept;
} // namespace kesh::echo
