#pragma once

namespace kesh::echo
{
class EchoEngine;

/** End of a block: publishes the global type and each voice's effective type for the interface.
    Lock-free, allocation-free. */
void publishShownTypes (EchoEngine& engine) noexcept;
} // namespace kesh::echo
