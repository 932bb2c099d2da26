#include "AllocationCounter.h"
#include "support/TemporaryDesktopHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Before anything reads HOME or the XDG folders: GLib keeps what it read first, and the mission
    // tests move files to the desktop's trash.
    kesh::test::TemporaryDesktopHome desktopHome;
    testing::InitGoogleTest (&argc, argv);
    // Parameter listeners and asynchronous updates need a message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
