#pragma once

#include <juce_core/juce_core.h>

namespace kesh
{
/**
    The two forms of a mission's name that the store and the window share: the name its file
    takes and the short name the screen's header shows. Plain text rules; nothing here touches
    a file.
*/

/** The file-name form of a mission name: trimmed, without characters a file name may not
    hold, at most 32 characters. Never a path: separators, control characters and leading
    dots or tildes are removed, so the result cannot point outside the folder. Empty when
    nothing usable is left. */
juce::String missionFileName (const juce::String& name);

/** The short screen name: whole upper-case words within 9 characters, or the first 8
    characters of an overlong first word followed by ".". */
juce::String shortMissionName (const juce::String& name);
} // namespace kesh
