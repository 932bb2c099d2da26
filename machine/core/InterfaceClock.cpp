/*
 * Gives the interface time in seconds from the steady clock, or from a test override function that
 * is swapped atomically and read first.
 */
#include "machine/core/InterfaceClock.h"

#include <atomic>
#include <chrono>

namespace kesh
{
namespace
{
std::atomic<double (*)()> clockOverride { nullptr };
}

double interfaceClockSeconds()
{
    if (auto* clock = clockOverride.load (std::memory_order_acquire))
        return clock();
    using namespace std::chrono;
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

void setInterfaceClockOverride (double (*clock)())
{
    clockOverride.store (clock, std::memory_order_release);
}
} // namespace kesh
