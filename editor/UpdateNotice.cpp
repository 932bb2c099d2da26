/*
 * Turns an update notice text into the screen's message. A notice of the form "<version> is out"
 * is shown only when its version compares newer than the running one, part by part as integers.
 * Any other notice passes through in upper case.
 */
#include "editor/UpdateNotice.h"

#include <cstdlib>

namespace kesh
{
bool compareVersions (const juce::String& candidate, const juce::String& current)
{
    const auto a = candidate.trim(), b = current.trim();
    if (a.isEmpty())
        return false;
    juce::StringArray partsA, partsB;
    partsA.addTokens (a, ".", "");
    partsB.addTokens (b, ".", "");
    // A shorter version is padded with zero parts, so "1.2" against "1.2.0" compares equal and
    // gives false.
    const int count = std::max (partsA.size(), partsB.size());
    for (int i = 0; i < count; ++i)
    {
        // Each part read as the C library reads an integer: leading digits, 0 without any.
        const long x = i < partsA.size() ? std::strtol (partsA[i].toRawUTF8(), nullptr, 10) : 0;
        const long y = i < partsB.size() ? std::strtol (partsB[i].toRawUTF8(), nullptr, 10) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

juce::String updateNoticeMessage (const juce::String& notice, const juce::String& currentVersion)
{
    const juce::String ending (" is out");
    if (notice.endsWith (ending))
    {
        const auto version = notice.dropLastCharacters (ending.length());
        if (compareVersions (version, currentVersion))
            return "UPDATE: " + version.toUpperCase() + " IS OUT";
        return {};
    }
    return notice.toUpperCase();
}
} // namespace kesh
