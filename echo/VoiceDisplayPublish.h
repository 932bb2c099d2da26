#pragma once

#include "echo/EchoVoiceDisplay.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** What the field shows of a voice now: its collision pass (see EchoVoiceDisplay). */
EchoVoiceDisplay voiceDisplayOf (const EchoVoice& voice) noexcept;

/** End of a block: publishes every voice's display record, the global type and each voice's effective
    type for the interface. Lock-free, allocation-free. */
void publishVoiceDisplays (EchoEngine& engine) noexcept;
} // namespace kesh::echo
