/*
 * Measures text width from the fixed per-character advance, and shortens text to a character
 * limit, cutting at a space where it can.
 */
#include "screen/ScreenText.h"

namespace kesh
{
int textWidth (const std::string& text, bool bold)
{
    return static_cast<int> (text.size()) * textAdvance (bold, false);
}

std::string fitScreenText (const std::string& text, int maxChars)
{
    if (maxChars < 0)
        maxChars = 0;
    const size_t limit = static_cast<size_t> (maxChars);
    if (text.size() <= limit)
        return text;

    std::string source = text;
    if (source.back() == '*')
    {
        source.pop_back();
        if (source.size() <= limit)
            return source;
    }

    std::string cut = source.substr (0, limit);
    // source is longer than limit here, so source[limit] exists. A space there means the cut
    // already ends on a word boundary.
    if (source[limit] != ' ')
    {
        const size_t k = cut.find_last_of (' ');
        if (k != std::string::npos && k > 0)
            cut.resize (k);
    }
    while (! cut.empty() && (cut.back() == ' ' || cut.back() == ',' || cut.back() == '-'))
        cut.pop_back();
    return cut;
}
} // namespace kesh
