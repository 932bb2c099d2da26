#include "support/DesktopSession.h"
#include "support/TemporaryDesktopHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Before anything reads HOME or the XDG folders: GLib keeps what it read first.
    kesh::test::TemporaryDesktopHome desktopHome;
    testing::InitGoogleTest (&argc, argv);
    // Before JUCE first talks to the display: real windows need a window manager's atoms.
    hallwick::test::ensureWindowManager();
    // The window's components, timers and asynchronous updates need a message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
