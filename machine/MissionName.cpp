/*
 * Derives two text forms of a mission name. The file form drops control characters, illegal
 * characters and leading dots, tildes and blanks, then cuts to 32 characters. The short form
 * upper-cases the name and packs whole words into 9 characters.
 */
#include "machine/MissionName.h"

namespace kesh
{
namespace
{
constexpr int maxFileNameLength = 32;
constexpr int maxShortNameLength = 9;

juce::String withoutControlCharacters (const juce::String& s)
{
    juce::String result;
    result.preallocateBytes (s.getNumBytesAsUTF8());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Drops C0 control characters and DEL; anything at or above a blank, non-ASCII included,
        // is kept.
        if (c >= 0x20 && c != 0x7f)
            result += c;
    }
    return result;
}
} // namespace

juce::String missionFileName (const juce::String& name)
{
    auto s = juce::File::createLegalFileName (withoutControlCharacters (name).trim());
    // A leading tilde would be read as a home folder, leading dots hide the file or, alone,
    // name the folder itself or its parent.
    while (s.startsWithChar ('.') || s.startsWithChar ('~') || s.startsWithChar (' '))
        s = s.substring (1);
    // The cut can end on a blank, so the result is trimmed again.
    return s.substring (0, maxFileNameLength).trim();
}

juce::String shortMissionName (const juce::String& name)
{
    juce::StringArray words;
    words.addTokens (name.toUpperCase().trim(), " \t", "");
    words.removeEmptyStrings (true);
    if (words.isEmpty())
        return {};

    // An overlong first word such as "SUPERNOVAS" (10) becomes "SUPERNOV.": 8 characters plus the
    // dot fill the 9.
    if (words[0].length() > maxShortNameLength)
        return words[0].substring (0, maxShortNameLength - 1) + ".";

    juce::String result = words[0];
    for (int i = 1; i < words.size(); ++i)
    {
        const auto longer = result + " " + words[i];
        if (longer.length() > maxShortNameLength)
            break;
        result = longer;
    }
    return result;
}
} // namespace kesh
