/*
 * Sets the fixed corner frequencies of a voice's two-channel TAPE colour chain; tone and head bump
 * aren't touched.
 */
#include "echo/types/TapeColour.h"

namespace kesh::echo
{
void TapeColourPair::prepare (double sampleRate) noexcept
{
    emphasisLow.setFrequency (3000.0, sampleRate);
    deemphasisLow.setFrequency (1340.0507764528895, sampleRate);
    lowCutLow.setFrequency (85.0, sampleRate);
    shelfLow.setFrequency (350.0, sampleRate);
}
} // namespace kesh::echo
