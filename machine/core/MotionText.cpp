/*
 * Turns a MotionModel into one line of space-separated numbers and back. The writer picks the
 * lowest version that holds every non-default field, then writes the core and each section up to
 * that version. The reader consumes tokens in exactly the same order, rejects any token that is
 * not wholly a number of the expected type, and runs the result through makeSafe. Writing and
 * reading must keep the same field order section by section.
 */
#include "machine/core/MotionText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace kesh
{
namespace
{
// ---------------------------------------------------------------------------------------------
// Writing: std::to_chars never looks at the C locale, and its shortest form reads back exactly.

class TextWriter
{
public:
    explicit TextWriter (std::string& target) : text (target) {}

    void number (double value)
    {
        // Each value but the first gets a leading space, so with an empty target the line has no
        // leading or trailing space.
        separator();
        char buffer[64];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        text.append (buffer, result.ptr);
    }

    void integer (long long value)
    {
        separator();
        char buffer[32];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        text.append (buffer, result.ptr);
    }

    // Flags are written as 0 or 1.
    void flag (bool value) { integer (value ? 1 : 0); }

private:
    void separator()
    {
        if (! text.empty())
            text.push_back (' ');
    }

    std::string& text;
};

// Sections are checked from newest down. Each higher version also writes every lower section, so
// one parameter move forces version 5 even if nothing else differs.
int versionNeeded (const MotionModel& model)
{
    for (const auto& object : model.objects)
        if (object.moveDepth >= 0.0)
            return 5;
    for (const auto& object : model.objects)
        if (object.glideX != 0.0 || object.glideY != 0.0 || object.glideBeats != 0.0) // NaN counts
            return 4;
    // A bar length of 3, for example, forces version 3 and so also writes the version-2 fields.
    if (model.respawn || model.barBeats != 4.0 || model.barPhase != 0.0 || model.glitchEndMask != 0)
        return 3;
    if (model.paused || model.phaseOrigin != 0.0 || model.explodedMask != 0)
        return 2;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading: whitespace-separated tokens, each parsed whole with std::from_chars.

class TextReader
{
public:
    explicit TextReader (const std::string& source) : pos (source.data()), end (source.data() + source.size()) {}

    bool number (double& value) { return read (value); }
    bool integer (int32_t& value) { return read (value); }
    bool unsignedInteger (uint32_t& value) { return read (value); }

    bool flag (bool& value)
    {
        int32_t raw = 0;
        if (! read (raw))
            return false;
        // Any non-zero integer reads as true, so a token of 2 is a valid flag.
        value = raw != 0;
        return true;
    }

private:
    // The same six characters as std::isspace in the C locale, tested without depending on the
    // current locale.
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    template <typename T>
    bool read (T& value)
    {
        while (pos < end && isSpace (*pos))
            ++pos;
        // Running out of tokens fails, so a text cut short anywhere fails the whole parse.
        if (pos == end)
            return false;
        T parsed {};
        const auto result = std::from_chars (pos, end, parsed);
        // A token must be consumed right up to whitespace or the end: "1.5x" or "3,5" fails. A
        // value beyond the target type's range sets an error code and fails too.
        if (result.ec != std::errc {} || (result.ptr < end && ! isSpace (*result.ptr)))
            return false;
        // Only a successful read moves pos and writes value, so a failed read leaves its target
        // unchanged.
        pos = result.ptr;
        value = parsed;
        return true;
    }

    const char* pos;
    const char* end;
};

template <typename T>
T clampInt (T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

bool readObjectCore (TextReader& in, ObjectMotion& o)
{
    // Same field order as the per-object loop of writeMotionText; && stops at the first failing
    // token.
    return in.flag (o.driven) && in.number (o.x) && in.number (o.level) && in.number (o.vx) && in.number (o.vy)
        && in.integer (o.moveKind) && in.integer (o.moveLength) && in.integer (o.moveAmount);
}

// Repairs values read from text by resetting them to defaults instead of rejecting the text.
void makeSafe (MotionModel& m)
{
    m.friction = clampInt (m.friction, 0, 2);
    // Positions and times feed the echo engine: nothing non-finite may pass.
    auto finiteOr = [] (double& value, double fallback) {
        if (! std::isfinite (value))
            value = fallback;
    };
    finiteOr (m.anchorBeat, 0.0);
    finiteOr (m.phaseOrigin, 0.0);
    finiteOr (m.barPhase, 0.0);
    for (int i = 0; i < motionObjectCount; ++i)
        if (! std::isfinite (m.glitchEndBeats[i]))
        {
            m.glitchEndBeats[i] = 0.0;
            m.glitchEndMask &= ~(1u << i);
        }

    for (auto& o : m.objects)
    {
        finiteOr (o.x, 0.0);
        finiteOr (o.level, 0.0);
        finiteOr (o.vx, 0.0);
        finiteOr (o.vy, 0.0);
        // Only driven objects are clamped to the field; undriven ones are only made finite.
        if (o.driven)
        {
            o.x = std::min (std::max (o.x, 0.0), 1.0);
            o.level = std::min (std::max (o.level, 0.02), 1.0);
        }
        // A non-finite glide offset zeroes glideBeats, and the range test below then clears all
        // three glide fields.
        if (! std::isfinite (o.glideX) || ! std::isfinite (o.glideY))
            o.glideBeats = 0.0;
        o.moveKind = clampInt (o.moveKind, 0, 4);
        o.moveLength = clampInt (o.moveLength, 0, 7);
        o.moveAmount = clampInt (o.moveAmount, 0, 2);

        // NaN fails this test too, so glideBeats of NaN, 0 or 2e6 all clear the glide.
        if (! (o.glideBeats > 0.0 && o.glideBeats < 1000000.0))
            o.glideX = o.glideY = o.glideBeats = 0.0;

        if (! std::isfinite (o.movePhase))
            o.movePhase = 0.0;
        const bool depthOk = o.moveDepth >= 0.0 && o.moveDepth <= 1.0;
        const bool rateOk = o.moveRate >= 0.05 && o.moveRate <= 20.0;
        const bool noteOk = o.moveNoteBeats >= 1.0 / 12.0 && o.moveNoteBeats <= 24.0;
        // One bad move parameter resets all four to the preset defaults together. movePhase is
        // kept, since it was made finite above.
        if (! (depthOk && rateOk && noteOk))
        {
            o.moveDepth = -1.0;
            o.moveRate = 0.4;
            o.moveNoteBeats = 4.0;
            o.moveSync = true;
        }
    }
    // An out-of-range or NaN bar length also resets barPhase to 0.
    if (! (m.barBeats >= 0.25 && m.barBeats <= 64.0))
    {
        m.barBeats = 4.0;
        m.barPhase = 0.0;
    }
    // Tempo must lie strictly between 1 and 2000 BPM; NaN falls back to 120.
    if (! (m.tempo > 1.0 && m.tempo < 2000.0))
        m.tempo = 120.0;
}
} // namespace

std::string writeMotionText (const MotionModel& m)
{
    const int version = versionNeeded (m);
    std::string text;
    text.reserve (version >= 5 ? 2048 : 512);
    TextWriter out (text);

    // Header: version, then anchor, tempo, pending flag and friction, in the order parseMotionText
    // reads them first.
    out.integer (version);
    out.number (m.anchorBeat);
    out.number (m.tempo);
    out.flag (m.anchorPending);
    out.integer (m.friction);

    for (const auto& o : m.objects)
    {
        out.flag (o.driven);
        out.number (o.x);
        out.number (o.level);
        out.number (o.vx);
        out.number (o.vy);
        out.integer (o.moveKind);
        out.integer (o.moveLength);
        out.integer (o.moveAmount);
    }

    if (version >= 2)
    {
        out.flag (m.paused);
        out.number (m.phaseOrigin);
        // The uint32 mask is written as a decimal integer and read back with unsignedInteger, so a
        // negative token fails.
        out.integer (m.explodedMask);
    }
    if (version >= 3)
    {
        out.flag (m.respawn);
        out.number (m.barBeats);
        out.number (m.barPhase);
        out.integer (m.glitchEndMask);
        for (double beat : m.glitchEndBeats)
            out.number (beat);
    }
    if (version >= 4)
        for (const auto& o : m.objects)
        {
            out.number (o.glideX);
            out.number (o.glideY);
            out.number (o.glideBeats);
        }
    if (version >= 5)
        for (const auto& o : m.objects)
        {
            out.number (o.moveDepth);
            out.number (o.moveRate);
            out.number (o.moveNoteBeats);
            out.flag (o.moveSync);
            out.number (o.movePhase);
        }
    return text;
}

bool parseMotionText (const std::string& text, MotionModel& out)
{
    // Parsing fills a local default model, so sections absent from older versions keep their
    // defaults.
    MotionModel m;
    TextReader in (text);

    int32_t version = 0;
    if (! (in.integer (version) && in.number (m.anchorBeat) && in.number (m.tempo) && in.flag (m.anchorPending)
           && in.integer (m.friction)))
        return false;
    // Versions outside 1..5 are rejected. Tokens left after the last section are not checked.
    if (version < 1 || version > 5)
        return false;

    for (auto& o : m.objects)
        if (! readObjectCore (in, o))
            return false;

    if (version >= 2 && ! (in.flag (m.paused) && in.number (m.phaseOrigin) && in.unsignedInteger (m.explodedMask)))
        return false;

    if (version >= 3)
    {
        if (! (in.flag (m.respawn) && in.number (m.barBeats) && in.number (m.barPhase)
               && in.unsignedInteger (m.glitchEndMask)))
            return false;
        for (double& beat : m.glitchEndBeats)
            if (! in.number (beat))
                return false;
    }
    if (version >= 4)
        for (auto& o : m.objects)
            if (! (in.number (o.glideX) && in.number (o.glideY) && in.number (o.glideBeats)))
                return false;
    if (version >= 5)
        for (auto& o : m.objects)
            if (! (in.number (o.moveDepth) && in.number (o.moveRate) && in.number (o.moveNoteBeats)
                   && in.flag (o.moveSync) && in.number (o.movePhase)))
                return false;

    // makeSafe runs before the copy, so out only receives repaired values.
    makeSafe (m);
    out = m;
    return true;
}
} // namespace kesh
