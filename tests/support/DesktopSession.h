#pragma once

namespace hallwick::test
{
/**
    Real windows on the test display. JUCE 7.0.5 windows die with an X error on a bare X server
    (no window manager to answer their properties), so before the first window goes on the desktop
    this starts openbox on $DISPLAY, once per process, unless another window manager already runs
    there; the one it started stops when the process ends. Returns false without a display.
*/
bool ensureWindowManager();
} // namespace hallwick::test
