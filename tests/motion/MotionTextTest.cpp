/*
 * Tests the space-separated text that writeMotionText produces and parseMotionText reads back into
 * a MotionModel. The text starts with a version digit, and each higher version adds a section
 * after the previous ones. The cases check that the writer picks the lowest version that holds the
 * model, that every version parses, and that rejected text leaves the target unchanged. They also
 * check that out-of-range or non-finite values are replaced on reading. The tokens and join
 * helpers let a test cut or corrupt single fields, and expectSameModel compares doubles bitwise.
 */
#include "machine/core/MotionText.h"
#include "machine/core/SyncDivision.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace kesh;

namespace
{
// Splits with stream extraction, so runs of spaces collapse, and an empty or blank string gives no
// tokens.
std::vector<std::string> tokens (const std::string& text)
{
    std::istringstream in (text);
    std::vector<std::string> result;
    for (std::string t; in >> t;)
        result.push_back (t);
    return result;
}

// Rejoins tokens with single spaces, so tokens followed by join rebuilds writer output, and an
// empty vector gives an empty string.
std::string join (const std::vector<std::string>& parts)
{
    std::string s;
    for (const auto& p : parts)
        s += (s.empty() ? "" : " ") + p;
    return s;
}

/** Bitwise comparison, so that NaN fields and -0.0 are compared exactly too. */
void expectSameModel (const MotionModel& a, const MotionModel& b)
{
    // Besides the written text, anchorPending and the raw glitchEndBeats bytes are compared
    // directly, since glitchEndBeats alone does not appear in the text (see the "glitch beats
    // alone stay out" case).
    EXPECT_EQ (writeMotionText (a), writeMotionText (b));
    EXPECT_EQ (a.anchorPending, b.anchorPending);
    EXPECT_EQ (0, std::memcmp (a.glitchEndBeats, b.glitchEndBeats, sizeof (a.glitchEndBeats)));
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const auto& x = a.objects[i];
        const auto& y = b.objects[i];
        EXPECT_EQ (x.driven, y.driven);
        EXPECT_EQ (x.moveSync, y.moveSync);
        // Pointers-to-member let one loop compare each double field by its bytes, where == would
        // fail on equal NaNs and would treat -0.0 and 0.0 as equal.
        for (auto field :
             { &ObjectMotion::x, &ObjectMotion::level, &ObjectMotion::vx, &ObjectMotion::vy, &ObjectMotion::glideX,
               &ObjectMotion::glideY, &ObjectMotion::glideBeats, &ObjectMotion::moveDepth, &ObjectMotion::moveRate,
               &ObjectMotion::moveNoteBeats, &ObjectMotion::movePhase })
            EXPECT_EQ (0, std::memcmp (&(x.*field), &(y.*field), sizeof (double))) << "object " << i;
    }
}

// Every section gets a non-default value, so the writer must use version 5, and values such as
// 1e-17 offsets, 1e-300 and -1/3 test that doubles survive the text exactly.
MotionModel richModel()
{
    MotionModel m;
    m.anchorBeat = 33.123456789012345;
    m.tempo = 97.3;
    m.anchorPending = false;
    m.friction = 2;
    m.paused = true;
    m.phaseOrigin = -1.0 / 3.0;
    // Bits 0 and 7, the first and the last object.
    m.explodedMask = 0x81;
    m.respawn = true;
    m.barBeats = 3.5;
    m.barPhase = 0.1;
    m.glitchEndMask = 0x01;
    m.glitchEndBeats[0] = 1.25e-7;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        auto& o = m.objects[i];
        o.driven = i % 2 == 0;
        o.x = 0.1 * i + 1e-17;
        o.level = 0.02 + 0.11 * i;
        o.vx = -0.7 / (i + 1);
        o.vy = 1e-300 * i;
        // The modulos keep kind, length and amount inside the ranges that reading keeps unchanged
        // (0..4, 0..7, 0..2 in the tests below).
        o.moveKind = i % 5;
        o.moveLength = i % 8;
        o.moveAmount = i % 3;
        o.glideX = 0.01 * i;
        o.glideY = i == 0 ? 0.0 : -0.02 * i; // a glide without length is dropped on reading
        o.glideBeats = i == 0 ? 0.0 : 0.4 * i;
        // Only object 3 gets a depth and a free rate, so the version 5 section carries both a
        // customised object and objects with default depth -1, rate 0.4 and note length 4.
        o.moveDepth = i == 3 ? 0.5 : -1.0;
        o.moveRate = i == 3 ? 2.7 : 0.4;
        o.moveNoteBeats = i == 3 ? 2.0 / 3.0 : 4.0;
        o.moveSync = i != 3;
        o.movePhase = 0.123 * i;
    }
    return m;
}
} // namespace

// The header tokens are version, anchorBeat, tempo, anchorPending and friction, followed by eight
// groups of eight object values: driven, x, level, vx, vy, moveKind, moveLength and moveAmount.
TEST (MotionText, DefaultModelWritesVersionOneHeaderAndObjectsOnly)
{
    std::string expected = "1 0 120 1 1";
    for (int i = 0; i < 8; ++i)
        expected += " 0 0 0 0 0 0 4 1";
    const MotionModel m;
    EXPECT_EQ (writeMotionText (m), expected);

    // Parsing into a fully populated model proves the parser resets fields absent from a version 1
    // text rather than leaving their old values.
    MotionModel parsed = richModel();
    ASSERT_TRUE (parseMotionText (expected, parsed));
    expectSameModel (parsed, MotionModel {});
}

// The token counts add up per section: 5 header plus 64 object values for version 1, then 3 more
// for version 2, 12 for version 3, 24 (three per object) for version 4 and 40 (five per object)
// for version 5.
TEST (MotionText, WriterPicksLowestVersionThatHoldsTheModel)
{
    struct Case
    {
        const char* name;
        void (*change) (MotionModel&);
        char version;
        size_t tokenCount;
    };
    // A NaN glideX is not equal to zero, so the NaN case still forces version 4.
    const Case cases[] = {
        { "default", [] (MotionModel&) {}, '1', 5 + 64 },
        { "explodedMask", [] (MotionModel& m) { m.explodedMask = 4; }, '2', 5 + 64 + 3 },
        { "paused", [] (MotionModel& m) { m.paused = true; }, '2', 5 + 64 + 3 },
        { "barBeats", [] (MotionModel& m) { m.barBeats = 3.0; }, '3', 5 + 64 + 3 + 12 },
        { "glitch beats alone stay out", [] (MotionModel& m) { m.glitchEndBeats[2] = 5.0; }, '1', 5 + 64 },
        { "glide", [] (MotionModel& m) { m.objects[7].glideBeats = 0.5; }, '4', 5 + 64 + 3 + 12 + 24 },
        { "NaN glide counts", [] (MotionModel& m) { m.objects[0].glideX = std::nan (""); }, '4', 5 + 64 + 3 + 12 + 24 },
        { "move depth", [] (MotionModel& m) { m.objects[1].moveDepth = 0.5; }, '5', 5 + 64 + 3 + 12 + 24 + 40 },
    };
    for (const auto& c : cases)
    {
        MotionModel m;
        c.change (m);
        const auto text = writeMotionText (m);
        EXPECT_EQ (text[0], c.version) << c.name;
        EXPECT_EQ (tokens (text).size(), c.tokenCount) << c.name;
    }
}

TEST (MotionText, VersionFiveCarriesDefaultsInEverySectionAndReadsBack)
{
    MotionModel m;
    m.objects[1].moveDepth = 0.5;
    const auto t = tokens (writeMotionText (m));
    // 148 is 5 + 64 + 3 + 12 + 24 + 40. Index 69 is the first version 2 token and 73 the second
    // version 3 token, so default values are written out, not skipped.
    ASSERT_EQ (t.size(), 148u);
    EXPECT_EQ (t[69], "0"); // paused
    EXPECT_EQ (t[73], "4"); // barBeats
    MotionModel back;
    // Friction starts off non-default so the parse must overwrite it.
    back.friction = 0;
    ASSERT_TRUE (parseMotionText (writeMotionText (m), back));
    expectSameModel (back, m);
}

TEST (MotionText, RichModelRoundTripsExactly)
{
    const MotionModel m = richModel();
    const auto text = writeMotionText (m);
    ASSERT_EQ (text[0], '5');
    MotionModel back;
    ASSERT_TRUE (parseMotionText (text, back));
    expectSameModel (back, m);
    EXPECT_EQ (back.explodedMask, 0x81u);
    EXPECT_DOUBLE_EQ (back.tempo, 97.3);
}

TEST (MotionText, EachVersionParsesItsOwnSections)
{
    // Texts as the old "%.17g" writer produced them, one per version.
    std::string objects;
    for (int i = 0; i < 8; ++i)
        objects += i == 2 ? " 1 0.10000000000000001 0.5 0.25 -0.125 1 3 2" : " 0 0 0 0 0 0 4 1";
    const std::string v2 = " 1 2.5 3";
    // The expectations read barBeats 3 from the second token, glitchEndMask 4 (bit 2) from the
    // fourth, and glitchEndBeats[2] = 7.25 from the seventh.
    const std::string v3 = " 1 3 0.5 4 0 0 7.25 0 0 0 0 0";
    std::string v4, v5;
    for (int i = 0; i < 8; ++i)
        v4 += i == 2 ? " 0.050000000000000003 0 0.40000000000000002" : " 0 0 0";
    for (int i = 0; i < 8; ++i)
        v5 += i == 2 ? " 0.75 1.5 0.66666666666666663 0 0.25" : " -1 0.40000000000000002 4 1 0";
    const std::string header = " 12.5 133.5 0 2";

    const std::string texts[5] = { "1" + header + objects, "2" + header + objects + v2,
                                   "3" + header + objects + v2 + v3, "4" + header + objects + v2 + v3 + v4,
                                   "5" + header + objects + v2 + v3 + v4 + v5 };
    // Fields from sections a version lacks must come out at their defaults, for example barBeats 4
    // below version 3 and moveSync true below version 5.
    for (int version = 1; version <= 5; ++version)
    {
        SCOPED_TRACE (version);
        MotionModel m;
        ASSERT_TRUE (parseMotionText (texts[version - 1], m));
        EXPECT_EQ (m.anchorBeat, 12.5);
        EXPECT_EQ (m.tempo, 133.5);
        EXPECT_FALSE (m.anchorPending);
        EXPECT_EQ (m.friction, 2);
        const auto& o = m.objects[2];
        EXPECT_TRUE (o.driven);
        EXPECT_EQ (o.x, 0.1);
        EXPECT_EQ (o.vy, -0.125);
        EXPECT_EQ (o.moveKind, 1);
        EXPECT_EQ (o.moveLength, 3);
        EXPECT_EQ (o.moveAmount, 2);
        EXPECT_EQ (m.paused, version >= 2);
        EXPECT_EQ (m.explodedMask, version >= 2 ? 3u : 0u);
        EXPECT_EQ (m.barBeats, version >= 3 ? 3.0 : 4.0);
        EXPECT_EQ (m.glitchEndMask, version >= 3 ? 4u : 0u);
        EXPECT_EQ (m.glitchEndBeats[2], version >= 3 ? 7.25 : 0.0);
        EXPECT_EQ (o.glideBeats, version >= 4 ? 0.4 : 0.0);
        EXPECT_EQ (o.glideX, version >= 4 ? 0.05 : 0.0);
        EXPECT_EQ (o.moveDepth, version >= 5 ? 0.75 : -1.0);
        EXPECT_EQ (o.moveNoteBeats, version >= 5 ? 2.0 / 3.0 : 4.0);
        EXPECT_EQ (o.moveSync, version < 5);
        EXPECT_EQ (o.movePhase, version >= 5 ? 0.25 : 0.0);
        EXPECT_EQ (m.objects[0].moveRate, 0.4);
    }
}

TEST (MotionText, RejectedTextsLeaveTheTargetUntouched)
{
    const std::string full = writeMotionText (richModel());
    auto t = tokens (full);
    std::vector<std::string> bad;
    // The first four make the version non-integer, outside 1..5, or not a number at all.
    for (const char* v : { "0", "6", "-1", "x", "1.5" })
    {
        auto copy = t;
        copy[0] = v;
        bad.push_back (join (copy));
    }
    // Truncation at 0 tokens, inside the header, inside the objects, and at or inside each later
    // section. 147 is one token short of the full version 5 text.
    for (size_t keep : { size_t (0), size_t (3), size_t (5), size_t (40), size_t (69), size_t (71), size_t (80),
                         size_t (100), size_t (147) })
        bad.push_back (join (std::vector<std::string> (t.begin(), t.begin() + (long) keep)));
    // The corrupted positions are tempo, the x of object 0, explodedMask and a version 5 value.
    for (size_t at : { size_t (2), size_t (6), size_t (71), size_t (140) })
    {
        auto copy = t;
        copy[at] = "1,5"; // a decimal comma is not a number here
        bad.push_back (join (copy));
    }
    {
        auto copy = t;
        copy[71] = "-1"; // an unsigned mask
        bad.push_back (join (copy));
        copy[71] = "99999999999"; // out of range
        bad.push_back (join (copy));
    }
    bad.push_back ("");
    bad.push_back ("   ");

    for (const auto& text : bad)
    {
        // A fresh rich target each time shows that a failed parse changes no field at all, not
        // even fields read before the error.
        MotionModel target = richModel();
        EXPECT_FALSE (parseMotionText (text, target)) << text;
        expectSameModel (target, richModel());
    }
}

TEST (MotionText, TrailingTextAfterTheLastSectionIsIgnored)
{
    MotionModel m;
    // The parser stops after the sections its version needs and ignores the remaining tokens.
    EXPECT_TRUE (parseMotionText (writeMotionText (richModel()) + " 17 whatever", m));
    expectSameModel (m, richModel());
}

TEST (MotionText, OutOfRangeValuesAreMadeSafe)
{
    // Reading replaces bad values in two ways: some go back to the default (tempo, barBeats,
    // barPhase), while others move to the nearest bound (friction 7 to 2, kind 9 to 4, length -3
    // to 0, amount 5 to 2).
    MotionModel source;
    source.tempo = 0.0;
    source.friction = 7;
    source.barBeats = 100.0;
    source.barPhase = 1.5;
    source.objects[0].moveKind = 9;
    source.objects[0].moveLength = -3;
    source.objects[0].moveAmount = 5;
    source.objects[1].glideX = 0.3;
    // A negative glide length drops the whole glide, glideX included.
    source.objects[1].glideBeats = -1.0;
    source.objects[2].moveDepth = 0.5;
    // An unsynced rate of 50 resets depth, rate and sync to their defaults but keeps the phase.
    // For object 3, an infinite phase resets only the phase.
    source.objects[2].moveRate = 50.0;
    source.objects[2].moveSync = false;
    source.objects[2].movePhase = 0.75;
    source.objects[3].moveDepth = 0.2;
    source.objects[3].movePhase = std::numeric_limits<double>::infinity();
    source.objects[4].moveDepth = std::nan ("");

    MotionModel m;
    ASSERT_TRUE (parseMotionText (writeMotionText (source), m));
    EXPECT_EQ (m.tempo, 120.0);
    EXPECT_EQ (m.friction, 2);
    EXPECT_EQ (m.barBeats, 4.0);
    EXPECT_EQ (m.barPhase, 0.0);
    EXPECT_EQ (m.objects[0].moveKind, 4);
    EXPECT_EQ (m.objects[0].moveLength, 0);
    EXPECT_EQ (m.objects[0].moveAmount, 2);
    EXPECT_EQ (m.objects[1].glideX, 0.0);
    EXPECT_EQ (m.objects[1].glideBeats, 0.0);
    EXPECT_EQ (m.objects[2].moveDepth, -1.0);
    EXPECT_EQ (m.objects[2].moveRate, 0.4);
    EXPECT_TRUE (m.objects[2].moveSync);
    EXPECT_EQ (m.objects[2].movePhase, 0.75);
    EXPECT_EQ (m.objects[3].moveDepth, 0.2);
    EXPECT_EQ (m.objects[3].movePhase, 0.0);
    EXPECT_EQ (m.objects[4].moveDepth, -1.0);

    // Non-finite positions and times never reach the simulation.
    MotionModel broken;
    // Non-finite values become 0 and level 7 becomes 1. A NaN glide coordinate drops the glide,
    // and a NaN glitch beat clears the glitch mask.
    broken.anchorBeat = std::numeric_limits<double>::infinity();
    broken.objects[0].driven = true;
    broken.objects[0].x = std::nan ("");
    broken.objects[0].level = 7.0;
    broken.objects[0].vx = -std::numeric_limits<double>::infinity();
    broken.objects[1].glideY = std::nan ("");
    broken.objects[1].glideBeats = 0.5;
    broken.glitchEndMask = 1;
    broken.glitchEndBeats[0] = std::nan ("");
    MotionModel safe;
    ASSERT_TRUE (parseMotionText (writeMotionText (broken), safe));
    EXPECT_EQ (safe.anchorBeat, 0.0);
    EXPECT_EQ (safe.objects[0].x, 0.0);
    EXPECT_EQ (safe.objects[0].level, 1.0);
    EXPECT_EQ (safe.objects[0].vx, 0.0);
    EXPECT_EQ (safe.objects[1].glideBeats, 0.0);
    EXPECT_EQ (safe.objects[1].glideY, 0.0);
    EXPECT_EQ (safe.glitchEndMask, 0u);

    // A negative friction and NaN tempo also land in range.
    MotionModel n;
    // substr(11) drops the 11-character default header "1 0 120 1 1" and keeps its objects, so a
    // hand-written header can replace it.
    ASSERT_TRUE (parseMotionText ("1 0 nan 1 -4" + writeMotionText (MotionModel {}).substr (11), n));
    EXPECT_EQ (n.tempo, 120.0);
    EXPECT_EQ (n.friction, 0);
}

// Switches to a decimal-comma locale, if one is installed, to show that neither writing nor
// parsing follows the C locale.
TEST (MotionText, DecimalCommaLocaleDoesNotChangeTheText)
{
    const char* previous = std::setlocale (LC_ALL, nullptr);
    // setlocale returns storage that the next setlocale call may overwrite, so the name is copied
    // before the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    const char* candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8" };
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            chosen = name;
            break;
        }
    if (chosen == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";

    const MotionModel m = richModel();
    const std::string text = writeMotionText (m);
    MotionModel back;
    const bool parsed = parseMotionText (text, back);
    MotionModel oldText;
    // A hand-written text with decimal points must still parse while the comma locale is active.
    const bool parsedOld = parseMotionText ("1 0.5 120.25 0 1" + writeMotionText (MotionModel {}).substr (11), oldText);
    // The locale is restored before any assertion, so a failing assertion cannot leave the comma
    // locale set for later tests.
    std::setlocale (LC_ALL, saved.c_str());

    EXPECT_EQ (text.find (','), std::string::npos);
    ASSERT_TRUE (parsed);
    expectSameModel (back, m);
    ASSERT_TRUE (parsedOld);
    EXPECT_EQ (oldText.anchorBeat, 0.5);
    EXPECT_EQ (oldText.tempo, 120.25);
}

// Values above the table pick index 0, zero or negative values pick the last index 23, and NaN
// picks 0. Every entry maps back to its own index, because the loop below checks that the beats
// strictly decrease.
TEST (SyncDivisionTable, NearestDivision)
{
    const struct
    {
        double beats;
        int index;
    } cases[] = { { 20.0, 0 }, { 5.0, 6 }, { 0.0, 23 },  { std::nan (""), 0 }, { 4.0, 7 },
                  { 1.0, 13 }, { 1e9, 0 }, { -3.0, 23 }, { 0.26, 19 } };
    for (const auto& c : cases)
        EXPECT_EQ (nearestSyncDivision (c.beats), c.index) << c.beats;

    EXPECT_STREQ (syncDivisions[6].label, "2 BARS T");
    EXPECT_EQ (syncDivisions[3].beats, 32.0 / 3.0);
    EXPECT_EQ (syncDivisions[23].beats, 1.0 / 12.0);
    for (int i = 1; i < syncDivisionCount; ++i)
        EXPECT_LT (syncDivisions[i].beats, syncDivisions[i - 1].beats);
    for (int i = 0; i < syncDivisionCount; ++i)
        EXPECT_EQ (nearestSyncDivision (syncDivisions[i].beats), i);
}

TEST (MotionModelDefaults, FadeAndDepthMapping)
{
    const struct
    {
        double t, length, fade;
    } cases[] = { { 0.5, 1.0, 0.5 },  { 0.0, 1.0, 1.0 }, { -2.0, 1.0, 1.0 },
                  { 1.0, 1.0, 0.0 },  { 3.0, 1.0, 0.0 }, { 0.25, 1.0, (std::cos (3.14159265358979323846 / 4) + 1) / 2 },
                  { 1e-9, 0.0, 0.0 }, { 5.0, 0.0, 0.0 }, { 0.0, 0.0, 1.0 },
                  { -1.0, 0.0, 1.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (raisedCosineFade (c.t, c.length), c.fade) << c.t << " " << c.length;

    const struct
    {
        double depth, kick;
    } depths[] = { { 0.0, 0.0 }, { 0.125, 0.075 }, { 0.25, 0.15 }, { 0.375, 0.225 },
                   { 0.5, 0.3 }, { 0.75, 0.4 },    { 1.0, 0.5 } };
    for (const auto& d : depths)
        EXPECT_NEAR (depthToAmount (d.depth, kickAmounts), d.kick, 1e-12) << d.depth;
    EXPECT_NEAR (depthToAmount (0.75, sweepAmounts), 0.185, 1e-12);

    MotionModel m = richModel();
    // Starting from the rich model, initMotionModel must give the same text as a fresh model, with
    // anchorPending set.
    initMotionModel (m);
    EXPECT_EQ (writeMotionText (m), writeMotionText (MotionModel {}));
    EXPECT_TRUE (m.anchorPending);
    EXPECT_EQ (m.objects[5].moveLength, 4);
    EXPECT_EQ (m.objects[5].moveDepth, -1.0);
}
