#pragma once

#include "machine/MachineDefinition.h"

#include <memory>
#include <string>

namespace kesh
{
class MachineProcessor;

/** Hallwick's machine definition: the echo engine, its parameters, names, texts and hooks. */
MachineDefinition buildMachineDefinition();

/** A new processor built from Hallwick's definition; the caller owns it. */
std::unique_ptr<MachineProcessor> createMachineProcessor();

/** "WEAR " and the nearest whole percent of v (clamped to 0..1, halves away from zero). */
std::string wearValueText (float value);

/** "DRIVE %.1fDB" of the value. */
std::string driveValueText (float value);
} // namespace kesh
