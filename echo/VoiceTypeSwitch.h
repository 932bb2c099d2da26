#pragma once

namespace kesh::echo
{
class EchoEngine;

/** Switches voice k to type t once its fade-out has reached 0: the delay states restart from the target,
    the read memories and the type stages' filter states are cleared, and the clock state follows the
    engine's clock ratio. */
void switchType (EchoEngine& engine, int voice, int type) noexcept;
} // namespace kesh::echo
