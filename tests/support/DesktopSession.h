#pragma once

namespace hallwick::test
{
/**
    Real windows on the test display. JUCE 7.0.5 reads the window manager's atoms once, when it
    first connects to the display, and its windows die with an X error (BadAtom) when they did not
    exist then. So a test program calls this first thing, before JUCE's initialiser: it starts
    openbox on $DISPLAY, once per process, unless another window manager already runs there, and
    waits until it manages the screen (the atoms then live as long as the X server); the openbox it
    started stops when the process ends. Returns false without a display.
*/
bool ensureWindowManager();
} // namespace hallwick::test
