#pragma once

#include "machine/PlatformFolders.h"

#include <juce_core/juce_core.h>

namespace kesh::test
{
/** Points the user's folders at a fresh temporary folder for the lifetime of a test. */
struct TempFolders
{
    juce::File root =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("hallwick-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    TempFolders()
    {
        root.createDirectory();
        setPlatformFoldersOverride (root.getChildFile ("config"), root.getChildFile ("Music"));
    }
    ~TempFolders()
    {
        clearPlatformFoldersOverride();
        root.deleteRecursively();
    }
};
} // namespace kesh::test
