#include "echo/TapeColour.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
double tapeColour (const EchoEngine& engine, EchoChannel& channel, double x) noexcept
{
    (void) engine;
    (void) channel;
    return x;
}
} // namespace kesh::echo
