#include "echo/ClockRead.h"

#include "echo/DelayReads.h"
#include "echo/EchoEngine.h"

#include <algorithm>

namespace kesh::echo
{
bool clockTick (EchoEngine& e, EchoVoice& v) noexcept
{
    (void) e;
    (void) v;
    return false;
}

StereoSample readClock (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    (void) e;
    (void) s;
    const double p = std::max (3.0, in.delay);
    const EchoChannel& l = v.channels[0];
    const EchoChannel& r = v.channels[1];
    return { readFaded (l.ring, l.ringCount, p), readFaded (r.ring, r.ringCount, p) };
}

void writeClock (EchoEngine& e, EchoVoice& v, int channel, double x, bool tick) noexcept
{
    (void) e;
    (void) v;
    (void) channel;
    (void) x;
    (void) tick;
}

void setClockFilters (EchoEngine& e, int voice, bool smooth) noexcept
{
    (void) e;
    (void) voice;
    (void) smooth;
}
} // namespace kesh::echo
