/*
 * Holds the echo engine's parameter descriptors in index order and maps between ball numbers 0..7
 * and the indices of their type parameters. The table is read only by position, so it must stay in
 * step with EchoParameterIndex.
 */
#include "echo/EchoParameterTable.h"

namespace kesh::echo
{
namespace
{
const char* const clockChoices[] = { "1X", "2X", "4X", "8X" };
const char* const panChoices[] = { "FLY-BY", "CENTER" };
const char* const typeChoices[] = { "TYPE", "TAPE", "SPLICE", "CLOCK", "SHIMMER" };
const char* const collideChoices[] = { "OFF", "BOUNCE", "EXPLODE" };

// Row n describes parameter n of EchoParameterIndex; a row added beyond numEchoParameters fails to
// compile, and a missing one would be value-initialised.
const EngineParameterInfo table[numEchoParameters] = {
    { "echodrive", "Drive", 0.0f, 18.0f, 9.0f, 0, "dB", nullptr },
    { "duck", "Duck", 0.0f, 1.0f, 0.0f, 0, "", nullptr },
    { "wear", "Wear", 0.0f, 2.0f, 1.0f, 0, "", nullptr },
    { "doppler", "Doppler", 0.0f, 1.0f, 0.0f, 0, "", nullptr },
    { "freeze", "Freeze", 0.0f, 1.0f, 0.0f, 1, "", nullptr },
    { "clockx", "Clock", 0.0f, 3.0f, 0.0f, 4, "", clockChoices },
    { "panmode", "Pan", 0.0f, 1.0f, 0.0f, 2, "", panChoices },
    { "dubthrow", "Dub Throw", 0.0f, 1.0f, 0.0f, 0, "", nullptr },
    { "feedback", "Feedback", 0.0f, 1.0f, 0.5f, 0, "", nullptr },
    { "type1", "Ball 1 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type2", "Ball 2 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type3", "Ball 3 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type4", "Ball 4 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "autofreeze", "Auto Freeze", 0.0f, 1.0f, 1.0f, 1, "", nullptr },
    { "type5", "Ball 5 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type6", "Ball 6 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type7", "Ball 7 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "type8", "Ball 8 Type", 0.0f, 4.0f, 0.0f, 5, "", typeChoices },
    { "freezeadd", "Freeze Add", 0.0f, 1.0f, 0.0f, 1, "", nullptr },
    { "collide", "Collide", 0.0f, 2.0f, 2.0f, 3, "", collideChoices },
};
} // namespace

EngineParameterInfo echoParameterInfo (int index) noexcept
{
    // Out-of-range indices give a value-initialised descriptor instead of reading past the table.
    if (index < 0 || index >= numEchoParameters)
        return {};
    return table[index];
}

int ballTypeParameterIndex (int ball) noexcept
{
    if (ball < 0 || ball > 7)
        return -1;
    // paramAutoFreeze (13) sits between type4 and type5, so the balls split into two runs: ball 2
    // gives 9 + 2 = 11, and ball 5 gives 14 + 1 = 15.
    return ball < 4 ? paramType1 + ball : paramType5 + (ball - 4);
}

int ballOfTypeParameter (int index) noexcept
{
    if (index >= paramType1 && index <= paramType4)
        return index - paramType1;
    // Inverse of ballTypeParameterIndex across the same gap: index 15 gives 4 + 15 - 14 = ball 5,
    // while 13 (auto freeze) gives -1.
    if (index >= paramType5 && index <= paramType8)
        return 4 + index - paramType5;
    return -1;
}
} // namespace kesh::echo
