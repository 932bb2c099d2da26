#include "scenes/ExternalFileDrag.h"

namespace kesh
{
namespace
{
class DesktopFileDrag : public ExternalFileDrag
{
public:
    void offerFile (const juce::File& file, juce::Component& source) override
    {
        // The drag starts from the window under the pressed button; a component without a window
        // has no drag to start (and JUCE would assert).
        if (source.getPeer() == nullptr)
            return;
        juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (file.getFullPathName()), false,
                                                                    &source);
    }
};
} // namespace

std::unique_ptr<ExternalFileDrag> makeDesktopFileDrag()
{
    return std::make_unique<DesktopFileDrag>();
}
} // namespace kesh
