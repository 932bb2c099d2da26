#pragma once

#include <cstdint>

namespace kesh::echo
{
/** Where one freeze's material lies: how long a capture it loops and how long ago it was cut, and how far its
    copy into a pair of freeze rings has come. A freeze that is taken again while freeze add is switched off
    keeps the running one as the previous capture and fades it into the new one. */
struct CaptureState
{
    double captureLength = 0.0;  // samples of material before the freeze moment (to the sixteenth note)
    int64_t captureAge = 0;      // samples captured since the freeze moment
    int64_t freezeCopyStart = 0; // the capture count of the first sample copied into the freeze rings
    int64_t freezeCopied = 0;    // samples copied so far
    int32_t freezeRingIndex = 0; // the pair of freeze rings that holds the copy (0 or 1)
    bool freezeCopyDone = false; // the whole material is in the freeze rings
};
} // namespace kesh::echo
