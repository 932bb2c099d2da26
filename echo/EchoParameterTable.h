#pragma once

#include "machine/core/EngineParameterInfo.h"

namespace kesh::echo
{
/** Indices of the echo engine's parameters. The order is fixed: callers address parameters by index. */
enum EchoParameterIndex : int
{
    paramDrive = 0,
    paramDuck,
    paramWear,
    paramDoppler,
    paramFreeze,
    paramClock,
    paramPan,
    paramDubThrow,
    paramFeedback,
    paramType1,
    paramType2,
    paramType3,
    paramType4,
    paramAutoFreeze,
    paramType5,
    paramType6,
    paramType7,
    paramType8,
    paramFreezeAdd,
    paramCollide,
    numEchoParameters
};

/** The descriptor of parameter `index`, or the neutral descriptor outside 0..19. */
EngineParameterInfo echoParameterInfo (int index) noexcept;

/** The parameter index of ball 0..7's type parameter ("type1".."type8"), -1 outside. */
int ballTypeParameterIndex (int ball) noexcept;

/** The ball 0..7 that a type parameter addresses, -1 for any other index. */
int ballOfTypeParameter (int index) noexcept;
} // namespace kesh::echo
