/*
 * Reads a SPLICE voice: both rings at the target delay with readFaded, with no glide, slew or
 * modulation. The engine and the sample context are unused.
 */
#include "echo/SpliceRead.h"

#include "echo/DelayReads.h"
#include "echo/EchoEngine.h"

#include <algorithm>

namespace kesh::echo
{
StereoSample readSplice (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    (void) e;
    (void) s;
    // The same 3-sample floor as the other read stages.
    const double p = std::max (3.0, in.delay);
    const EchoChannel& l = v.channels[0];
    const EchoChannel& r = v.channels[1];
    return { readFaded (l.ring, l.ringCount, p), readFaded (r.ring, r.ringCount, p) };
}
} // namespace kesh::echo
