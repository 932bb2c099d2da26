#pragma once

#include <juce_core/juce_core.h>

namespace kesh
{
/** True when `candidate` is a newer dotted version than `current`: both trimmed and split at
    ".", the parts compared left to right as integers (a missing part counts 0); equal versions
    and an empty candidate give false. */
bool compareVersions (const juce::String& candidate, const juce::String& current);

/** What the screen shows for an update notice text, or an empty text to show nothing: a text
    ending in " is out" names a version, shown as "UPDATE: <VERSION> IS OUT" only when that
    version is newer than `currentVersion`; any other text is shown in upper case. */
juce::String updateNoticeMessage (const juce::String& notice, const juce::String& currentVersion);
} // namespace kesh
