#include "echo/WearColour.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
StereoSample wearColour (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, StereoSample in) noexcept
{
    (void) e;
    (void) v;
    (void) s;
    return in;
}
} // namespace kesh::echo
