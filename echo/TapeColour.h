#pragma once

namespace kesh::echo
{
class EchoEngine;
struct EchoChannel;

/** The TAPE colour chain of one channel (emphasis, biased saturation, head bump, tone, low cuts).
    For now the plain read passes through unchanged. */
double tapeColour (const EchoEngine& engine, EchoChannel& channel, double x) noexcept;
} // namespace kesh::echo
