#include "echo/FreezeLoop.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
double autoFreezeStep (EchoEngine& e, const VoiceSampleContext& s) noexcept
{
    (void) s;
    return e.autoFreezeAmount;
}

StereoSample readFreezeLoop (EchoEngine& e, int voice, const VoiceSampleContext& s) noexcept
{
    (void) e;
    (void) voice;
    (void) s;
    return {};
}
} // namespace kesh::echo
