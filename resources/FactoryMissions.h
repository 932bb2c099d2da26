#pragma once

#include "machine/MachineDefinition.h"

#include <vector>

namespace kesh
{
/** Hallwick's 14 compiled-in factory missions, in program order (program n is entry n - 1).
    The texts are static; the records point at them and own nothing. */
std::vector<FactoryMission> hallwickFactoryMissions();
} // namespace kesh
