#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kesh
{
/**
    How a file leaves the window for another program: the echo scene's print is dragged out of the
    window onto a host's track. The desktop's drag-and-drop cannot complete without a person's
    mouse, so the scene reaches it through this interface and tests hand it a recorder.
*/
class ExternalFileDrag
{
public:
    virtual ~ExternalFileDrag() = default;

    /** Starts dragging the file (by its full path) from a component under a pressed mouse button;
        the receiver may copy it but not move it away. */
    virtual void offerFile (const juce::File& file, juce::Component& source) = 0;
};

/** The desktop's own external drag-and-drop of files (nothing happens for a component that is not
    in a window on the desktop). */
std::unique_ptr<ExternalFileDrag> makeDesktopFileDrag();
} // namespace kesh
