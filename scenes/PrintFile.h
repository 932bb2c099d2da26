#pragma once

#include "machine/PrintHistory.h"

#include <juce_core/juce_core.h>

namespace kesh
{
/**
    The echo machine's prints: the last bars of its output written as WAV files that the user drags
    onto a host's track. They stay in the prints folder, "Quorvane/Hallwick Prints" in the user's
    music folder, named after the product, the tempo, the length and the moment of printing. Names are
    built from the product's name, numbers, blanks, dots and hyphens only, so they are safe file names
    on every system.
*/

/** The prints folder (not created here); a nonexistent file when there is no music folder. */
juce::File printsFolder();

/** The name without extension: "Hallwick", the tempo (" 120 BPM", " 90.5 BPM"; nothing when the bpm is
    not above 1, that is without a host tempo), the length ("1 bar", "4 bars", or the seconds with one
    decimal and " s" when `bars` is 0) and the local date and time:
    "Hallwick 120 BPM 4 bars 2026-03-01 14-05-09". */
juce::String printFileStem (double bpm, int bars, double seconds, juce::Time localTime);

/** What the window says once a print is ready: "4 BARS: DROP ON A TRACK", "1 BAR: ..." or, for a
    capture measured in seconds, "PRINT: ...". */
juce::String printDropMessage (int bars);

/** Writes a capture into `folder` (created when missing) as a RIFF WAVE file of 2 channels, 32-bit
    float samples at the capture's rate, without metadata; the name is the stem, followed by "_2",
    "_3", ... when a file of that name exists. The written file, or a nonexistent file when any step
    failed: then nothing of it is left on disk. */
juce::File writePrintFile (const PrintCapture& capture, const juce::File& folder, juce::Time localTime);
} // namespace kesh
