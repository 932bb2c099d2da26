// Looking up the field's divisions by length and the move divisions by rate.

#include "machine/core/SyncDivision.h"
#include "scenes/EchoDivisions.h"

#include <gtest/gtest.h>

using namespace kesh;

TEST (EchoDivisionLookup, TheNearestDivisionIsNearestOnALogarithmicScale)
{
    const struct
    {
        double beats;
        const char* label;
    } cases[] = {
        { 1.707, "1/4D" },   // 1.5 is 0.19 octave away, 2 is 0.23
        { 1.74, "1/2" },     // 2 is nearer in octaves, though 1.5 is nearer in beats
        { 0.01, "1/32" },    // below the shortest
        { 100.0, "4 BARS" }, // beyond the longest
        { 2.0, "1/2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestBeatLabel (c.beats).label, c.label) << c.beats;
}

TEST (EchoDivisionLookup, TheMoveDivisionWhoseRateAtTheTempoIsNearest)
{
    const struct
    {
        double hz, bpm;
        const char* label;
    } cases[] = {
        { 0.5, 120.0, "1 BAR" }, // 4 beats at 120 BPM: one cycle in 2 s
        { 1.5, 90.0, "1/4" },    // 1 beat at 90 BPM
        { 0.01, 120.0, "4 BARS." }, { 100.0, 120.0, "1/32T" },
        { 2.2, 120.0, "1/4" }, // 2 Hz (1/4) is nearer than 2.67 Hz (1/8 dotted) in Hz
    };
    for (const auto& c : cases)
        EXPECT_STREQ (syncDivisions[nearestSyncDivisionByRate (c.hz, c.bpm)].label, c.label) << c.hz;
}
