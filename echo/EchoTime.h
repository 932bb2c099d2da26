#pragma once

namespace kesh::echo
{
/** Lengths of the nine echo ranges in beats; the base length of range i is echoDivisionBeats[i] / 32 beats. */
inline constexpr double echoDivisionBeats[9] = { 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0 };

/** Echo length in beats of a horizontal field position 0..1: a quadratic rise to the base length at 0.1,
    then seven octaves up to 128 base lengths at 1. The echo scene uses the same mapping to draw the field. */
double positionToDelay (double position, int rangeIndex) noexcept;

/** Inverse of positionToDelay: field position in [0, 1] of an echo length in beats. */
double delayToPosition (double beats, int rangeIndex) noexcept;
} // namespace kesh::echo
