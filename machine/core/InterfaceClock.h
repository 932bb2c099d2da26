#pragma once

namespace kesh
{
/** The interface's clock in seconds: a steady clock, or the test override while one is set. */
double interfaceClockSeconds();

/** Replaces the clock (tests); null restores the steady clock. */
void setInterfaceClockOverride (double (*clock)());
} // namespace kesh
