/*
 * Runs the shared TAPE colour chain on one voice channel at the engine's current drive gain.
 */
#include "echo/TapeColour.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
double tapeColour (const EchoEngine& e, EchoChannel& channel, double x) noexcept
{
    return tapeColourChain (channel, e.driveGain, x);
}
} // namespace kesh::echo
