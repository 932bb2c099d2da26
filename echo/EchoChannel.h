#pragma once

#include "echo/blocks/DelayRing.h"

#include <cstdint>

namespace kesh::echo
{
/** One channel (left or right) of an echo voice: its rings. The filters of both channels sit in pairs on the
    voice (write stage) and in the type stages' voice states. */
struct EchoChannel
{
    static constexpr int64_t fullRingCount = int64_t { 1 } << 40;

    DelayRing ring;        // main echo ring, written every sample
    int64_t ringCount = 0; // samples written, capped at 2^40
    DelayRing clockRing;   // CLOCK type: the ring at the character rate
    DelayRing historyRing; // the voice's own recent output
};
} // namespace kesh::echo
