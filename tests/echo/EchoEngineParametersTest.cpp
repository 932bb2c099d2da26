/*
 * Checks the echo engine's parameter interface. It covers the fixed 20-entry table of ids, names,
 * ranges, defaults, kinds and choice labels, what indices outside that table return, and how
 * setParameter, setDefaultType and setDrive turn raw float values into the engine's settings. The
 * Settings snapshot and the applyDefaults helper let a test compare the state before and after
 * calls that must change nothing. Each test builds its own EchoEngine and reads the public
 * settings, controls, voices and capture members directly after each call. Only the freeze-add
 * test calls prepare first.
 */
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kesh::echo;
using kesh::EngineParameterInfo;

namespace
{
// One expected table entry. A kind below 2 carries no choice labels; from 2 up, kind must equal
// the number of labels, as TableInItsFixedOrder checks.
struct Row
{
    const char* id;
    const char* name;
    float min, max, def;
    int kind;
    const char* unit;
    std::vector<std::string> choices;
};

// Labels shared by the eight ball type choices. Entry 0 means "follow the global type", and
// entries 1 to 4 become engine types 0 to 3, as BallTypes shows with ballType = value - 1.
const std::vector<std::string> typeTexts { "TYPE", "TAPE", "SPLICE", "CLOCK", "SHIMMER" };

// Position in this array must equal the engine's parameter index, so reordering entries breaks the
// test. Autofreeze sits at 13, between type4 and type5.
const Row expectedTable[] = {
    { "echodrive", "Drive", 0, 18, 9, 0, "dB", {} },
    { "duck", "Duck", 0, 1, 0, 0, "", {} },
    { "wear", "Wear", 0, 2, 1, 0, "", {} },
    { "doppler", "Doppler", 0, 1, 0, 0, "", {} },
    { "freeze", "Freeze", 0, 1, 0, 1, "", {} },
    { "clockx", "Clock", 0, 3, 0, 4, "", { "1X", "2X", "4X", "8X" } },
    { "panmode", "Pan", 0, 1, 0, 2, "", { "FLY-BY", "CENTER" } },
    { "dubthrow", "Dub Throw", 0, 1, 0, 0, "", {} },
    { "feedback", "Feedback", 0, 1, 0.5f, 0, "", {} },
    { "type1", "Ball 1 Type", 0, 4, 0, 5, "", typeTexts },
    { "type2", "Ball 2 Type", 0, 4, 0, 5, "", typeTexts },
    { "type3", "Ball 3 Type", 0, 4, 0, 5, "", typeTexts },
    { "type4", "Ball 4 Type", 0, 4, 0, 5, "", typeTexts },
    { "autofreeze", "Auto Freeze", 0, 1, 1, 1, "", {} },
    { "type5", "Ball 5 Type", 0, 4, 0, 5, "", typeTexts },
    { "type6", "Ball 6 Type", 0, 4, 0, 5, "", typeTexts },
    { "type7", "Ball 7 Type", 0, 4, 0, 5, "", typeTexts },
    { "type8", "Ball 8 Type", 0, 4, 0, 5, "", typeTexts },
    { "freezeadd", "Freeze Add", 0, 1, 0, 1, "", {} },
    { "collide", "Collide", 0, 2, 2, 3, "", { "OFF", "BOUNCE", "EXPLODE" } },
};

/** The engine's parameter settings, for checking that a call changed nothing. */
struct Settings
{
    double driveDb, duck, wear, doppler, dubThrow, feedback;
    bool freeze, flyBy, autoFreeze, freezeAdd;
    int clockShift, collideMode, defaultType;
    int ballType[8], effectiveType[8];

    // Copies only the listed fields of e.settings, so a later snapshot can be compared with ==
    // against this one.
    explicit Settings (const EchoEngine& e)
        : driveDb (e.settings.driveDb), duck (e.settings.duck), wear (e.settings.wear), doppler (e.settings.doppler),
          dubThrow (e.settings.dubThrow), feedback (e.settings.feedback), freeze (e.settings.freeze),
          flyBy (e.settings.flyBy), autoFreeze (e.settings.autoFreeze), freezeAdd (e.settings.freezeAdd),
          clockShift (e.settings.clockShift), collideMode (e.settings.collideMode), defaultType (e.settings.defaultType)
    {
        for (int k = 0; k < 8; ++k)
        {
            ballType[k] = e.settings.ballType[k];
            effectiveType[k] = e.settings.effectiveType[k];
        }
    }
    // Uses exact == on doubles, so any change at all breaks equality, and a NaN stored in a double
    // field would also compare unequal.
    bool operator== (const Settings& o) const
    {
        for (int k = 0; k < 8; ++k)
            if (ballType[k] != o.ballType[k] || effectiveType[k] != o.effectiveType[k])
                return false;
        return driveDb == o.driveDb && duck == o.duck && wear == o.wear && doppler == o.doppler
            && dubThrow == o.dubThrow && feedback == o.feedback && freeze == o.freeze && flyBy == o.flyBy
            && autoFreeze == o.autoFreeze && freezeAdd == o.freezeAdd && clockShift == o.clockShift
            && collideMode == o.collideMode && defaultType == o.defaultType;
    }
};

/** Applies every parameter's default, as the processor does after building its tree. */
void applyDefaults (EchoEngine& e)
{
    // Sets each index to its own table default in index order; for example, index 0 sets drive to
    // 9 dB and index 13 turns autofreeze on.
    for (int i = 0; i < e.getNumParameters(); ++i)
        e.setParameter (i, e.getParameterInfo (i).defaultValue);
}
} // namespace

// Walks all 20 indices against expectedTable. SCOPED_TRACE tags every failure with the failing
// index.
TEST (EchoEngineParameters, TableInItsFixedOrder)
{
    const EchoEngine engine;
    ASSERT_EQ (engine.getNumParameters(), 20);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        const EngineParameterInfo info = engine.getParameterInfo (i);
        const Row& row = expectedTable[i];
        EXPECT_STREQ (info.id, row.id);
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ (info.min, row.min);
        EXPECT_EQ (info.max, row.max);
        EXPECT_EQ (info.defaultValue, row.def);
        EXPECT_EQ (info.kind, row.kind);
        EXPECT_STREQ (info.unit, row.unit);
        // Kinds 0 and 1 must have a null choices pointer. Higher kinds must provide exactly kind
        // labels; for example, collide, with kind 3, lists OFF, BOUNCE and EXPLODE.
        if (row.kind < 2)
        {
            EXPECT_EQ (info.choices, nullptr);
        }
        else
        {
            ASSERT_NE (info.choices, nullptr);
            ASSERT_EQ (row.choices.size(), static_cast<size_t> (row.kind));
            for (int c = 0; c < row.kind; ++c)
                EXPECT_STREQ (info.choices[c], row.choices[static_cast<size_t> (c)].c_str());
        }
    }
    // callers address parameters by index
    EXPECT_STREQ (engine.getParameterInfo (3).id, "doppler");
    // Spot checks around autofreeze, which shifts the index of the later ball types by one.
    EXPECT_STREQ (engine.getParameterInfo (12).id, "type4");
    EXPECT_STREQ (engine.getParameterInfo (13).id, "autofreeze");
    EXPECT_STREQ (engine.getParameterInfo (14).id, "type5");
}

// Any index outside 0 to 19, INT_MIN included, must yield an empty-named entry with range 0 to 1
// and default 0. setParameter on such indices must leave the settings untouched.
TEST (EchoEngineParameters, OutsideTheTableIsNeutral)
{
    const EchoEngine engine;
    for (int i : { -1, 20, 21, 1000, std::numeric_limits<int>::min() })
    {
        const EngineParameterInfo info = engine.getParameterInfo (i);
        EXPECT_STREQ (info.id, "");
        EXPECT_STREQ (info.name, "");
        EXPECT_STREQ (info.unit, "");
        EXPECT_EQ (info.min, 0.0f);
        EXPECT_EQ (info.max, 1.0f);
        EXPECT_EQ (info.defaultValue, 0.0f);
        EXPECT_EQ (info.kind, 0);
        EXPECT_EQ (info.choices, nullptr);
    }
    EchoEngine e;
    const Settings before (e);
    for (int i : { -1, 20, 99 })
        e.setParameter (i, 1.0f);
    EXPECT_TRUE (Settings (e) == before);
}

// getNumTypes counts four engine types, without the TYPE "follow" entry of the ball choice list.
// getTypeName returns "" outside 0 to 3.
TEST (EchoEngineParameters, Types)
{
    const EchoEngine e;
    EXPECT_EQ (e.getNumTypes(), 4);
    const char* names[] = { "TAPE", "SPLICE", "CLOCK", "SHIMMER" };
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ (e.getTypeName (i), names[i]);
    EXPECT_STREQ (e.getTypeName (-1), "");
    EXPECT_STREQ (e.getTypeName (4), "");
    EXPECT_EQ (e.getLatencySamples(), 16);
}

// A freshly built engine differs from the table defaults: driveDb is 0 rather than 9, and
// autoFreeze is off rather than on. Only applyDefaults brings them in line.
TEST (EchoEngineParameters, StateBeforeTheDefaultsAreApplied)
{
    const EchoEngine e;
    EXPECT_EQ (e.constants.sampleRate, 48000.0);
    EXPECT_EQ (e.constants.characterRate, 32000.0);
    EXPECT_EQ (e.constants.maxDelaySamples, 48000.0);
    EXPECT_EQ (e.transport.bpm, 120.0);
    EXPECT_EQ (e.settings.driveDb, 0.0);
    EXPECT_EQ (e.settings.duck, 0.0);
    EXPECT_EQ (e.settings.wear, 1.0);
    EXPECT_EQ (e.settings.doppler, 0.0);
    EXPECT_FALSE (e.settings.freeze);
    EXPECT_TRUE (e.settings.flyBy);
    EXPECT_EQ (e.settings.feedback, 0.5);
    EXPECT_FALSE (e.settings.autoFreeze);
    EXPECT_EQ (e.settings.collideMode, 2);
    EXPECT_EQ (e.settings.rangeIndex, 4);
    EXPECT_EQ (e.control.clockRatio, 1);
    EXPECT_EQ (e.capture.freezeCopyRate, 8);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (e.settings.ballType[k], -1);
        EXPECT_EQ (e.settings.ballTypeCopy[k], -1);
        EXPECT_EQ (e.settings.effectiveType[k], 0);
        EXPECT_EQ (e.controls[k].active, k == 0); // a fresh engine sounds one echo
        EXPECT_DOUBLE_EQ (e.controls[k].position, 5.0 / 14.0);
        EXPECT_EQ (e.controls[k].level, 0.55);
        EXPECT_EQ (e.controls[k].lowCutHz, 20.0);
        EXPECT_EQ (e.controls[k].highCutHz, 20000.0);
        EXPECT_EQ (e.voices[k].delayTarget, 1000.0);
        EXPECT_EQ (e.voices[k].typeFade, 1.0);
    }
    EXPECT_EQ (e.explosionLatch[0].load(), 0);
    EXPECT_EQ (e.explosionLatch[1].load(), 0);
    EXPECT_EQ (e.glide.glidePull, 0.001);
    EXPECT_EQ (e.glide.shimmerSlew, 0.0001);
}

// After applyDefaults, the ball types stay at -1 because every type parameter defaults to 0, the
// TYPE entry.
TEST (EchoEngineParameters, DefaultsReachTheState)
{
    EchoEngine e;
    applyDefaults (e);
    EXPECT_EQ (e.settings.driveDb, 9.0);
    EXPECT_EQ (e.settings.wear, 1.0);
    EXPECT_EQ (e.settings.feedback, 0.5);
    EXPECT_TRUE (e.settings.autoFreeze);
    EXPECT_TRUE (e.settings.flyBy);
    EXPECT_EQ (e.settings.collideMode, 2);
    EXPECT_EQ (e.settings.clockShift, 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (e.settings.ballType[k], -1);
}

// Each case uses a fresh engine so no earlier value leaks in. The member pointers let one loop
// check different double fields.
TEST (EchoEngineParameters, EachValueIsClampedAsItIsApplied)
{
    struct Case
    {
        int index;
        float value;
        double EchoSettings::*field;
        double expected;
    };
    // Float parameters clamp to the table range: drive 25 becomes 18 and -3 becomes 0, while 6.5
    // passes unchanged.
    const Case cases[] = {
        { paramDrive, 25.0f, &EchoSettings::driveDb, 18.0 },    { paramDrive, -3.0f, &EchoSettings::driveDb, 0.0 },
        { paramDrive, 6.5f, &EchoSettings::driveDb, 6.5 },      { paramDuck, 1.5f, &EchoSettings::duck, 1.0 },
        { paramDuck, 0.25f, &EchoSettings::duck, 0.25 },        { paramWear, 3.0f, &EchoSettings::wear, 2.0 },
        { paramWear, -1.0f, &EchoSettings::wear, 0.0 },         { paramDoppler, 2.0f, &EchoSettings::doppler, 1.0 },
        { paramDubThrow, -0.5f, &EchoSettings::dubThrow, 0.0 }, { paramFeedback, 0.75f, &EchoSettings::feedback, 0.75 },
        { paramFeedback, 7.0f, &EchoSettings::feedback, 1.0 },
    };
    for (const auto& c : cases)
    {
        EchoEngine e;
        e.setParameter (c.index, c.value);
        EXPECT_EQ (e.settings.*(c.field), c.expected) << "index " << c.index << " value " << c.value;
    }

    struct IntCase
    {
        int index;
        float value;
        int32_t EchoSettings::*field;
        int expected;
    };
    // Integer parameters round, then clamp: clock 1.49 becomes 1 and 9 becomes 3, while collide
    // 0.5 becomes 1 and 1e30 becomes 2.
    const IntCase intCases[] = {
        { paramClock, 2.5f, &EchoSettings::clockShift, 3 }, // halves away from zero
        { paramClock, 1.49f, &EchoSettings::clockShift, 1 },   { paramClock, 9.0f, &EchoSettings::clockShift, 3 },
        { paramClock, -2.0f, &EchoSettings::clockShift, 0 },   { paramCollide, 0.5f, &EchoSettings::collideMode, 1 },
        { paramCollide, 0.0f, &EchoSettings::collideMode, 0 }, { paramCollide, 1.0e30f, &EchoSettings::collideMode, 2 },
    };
    for (const auto& c : intCases)
    {
        EchoEngine e;
        e.setParameter (c.index, c.value);
        EXPECT_EQ (e.settings.*(c.field), c.expected) << "index " << c.index << " value " << c.value;
    }
}

// These toggles switch at 0.5. Pan at 0.49 stays FLY-BY, and autofreeze at exactly 0.5 turns on.
// The calls run in order on one engine.
TEST (EchoEngineParameters, Toggles)
{
    EchoEngine e;
    e.setParameter (paramPan, 1.0f);
    EXPECT_FALSE (e.settings.flyBy); // CENTER
    e.setParameter (paramPan, 0.49f);
    EXPECT_TRUE (e.settings.flyBy);
    e.setParameter (paramAutoFreeze, 0.5f);
    EXPECT_TRUE (e.settings.autoFreeze);
    e.setParameter (paramAutoFreeze, 0.2f);
    EXPECT_FALSE (e.settings.autoFreeze);
    e.setParameter (paramFreeze, 0.7f);
    EXPECT_TRUE (e.settings.freeze);
    e.setParameter (paramFreeze, 0.0f);
    EXPECT_FALSE (e.settings.freeze);
    e.setParameter (paramFreezeAdd, 1.0f);
    EXPECT_TRUE (e.settings.freezeAdd);
}

// With freeze on and freezeAmount at 1, turning freeze add off moves freezeRingIndex from 0 to 1
// and restarts a capture fade of 0.02 × 48000 = 960 samples. Repeating the current value changes
// nothing.
TEST (EchoEngineParameters, FreezeAddOffDuringAFullFreezeTakesTheFreezeAgainOnTheOtherRings)
{
    EchoEngine e;
    e.prepare (48000.0, 512);
    e.setParameter (paramFreeze, 1.0f);
    e.setParameter (paramFreezeAdd, 1.0f);
    // Forces the fade state by hand because the test processes no audio.
    e.freezing.freezeAmount = 1.0;
    EXPECT_EQ (e.capture.current.freezeRingIndex, 0);
    e.setParameter (paramFreezeAdd, 1.0f); // unchanged: nothing
    EXPECT_EQ (e.capture.current.freezeRingIndex, 0);
    e.setParameter (paramFreezeAdd, 0.0f);
    EXPECT_FALSE (e.settings.freezeAdd);
    EXPECT_EQ (e.capture.current.freezeRingIndex, 1);
    EXPECT_EQ (e.capture.captureFadePos, 0);
    EXPECT_EQ (e.capture.captureFadeLength, 960); // 20 ms

    // while the freeze is still fading in, switching freeze add off only stores the flag
    e.setParameter (paramFreezeAdd, 1.0f);
    // At freezeAmount 0.5 the ring index must stay at 1, because only the flag is stored.
    e.freezing.freezeAmount = 0.5;
    e.setParameter (paramFreezeAdd, 0.0f);
    EXPECT_EQ (e.capture.current.freezeRingIndex, 1);
}

// A ball value v stores ballType v - 1, and 0 stores -1, meaning "follow". effectiveType is the
// ball's own type, or defaultType when it follows. The calls build on each other.
TEST (EchoEngineParameters, BallTypes)
{
    EchoEngine e;
    e.setDefaultType (1); // SPLICE for every ball that follows
    e.setParameter (paramType3, 2.0f);
    EXPECT_EQ (e.settings.ballType[2], 1);
    EXPECT_EQ (e.settings.effectiveType[2], 1);
    e.setParameter (paramType3, 4.0f);
    EXPECT_EQ (e.settings.ballType[2], 3);
    EXPECT_EQ (e.settings.ballTypeCopy[2], 3);
    EXPECT_EQ (e.settings.effectiveType[2], 3);
    e.setParameter (paramType3, 0.0f); // "TYPE": follow the global type
    EXPECT_EQ (e.settings.ballType[2], -1);
    EXPECT_EQ (e.settings.ballTypeCopy[2], -1);
    EXPECT_EQ (e.settings.effectiveType[2], 1);
    e.setParameter (paramType3, 9.0f);
    EXPECT_EQ (e.settings.ballType[2], 3); // clamped to SHIMMER
    e.setParameter (paramType3, -4.0f);
    EXPECT_EQ (e.settings.ballType[2], -1);

    // the fifth ball's type sits after "autofreeze"
    e.setParameter (paramType5, 3.0f);
    EXPECT_EQ (e.settings.ballType[4], 2);
    e.setParameter (paramType8, 1.0f);
    EXPECT_EQ (e.settings.ballType[7], 0);
    // Ball 4 (index 3) was never set, so it still follows.
    EXPECT_EQ (e.settings.ballType[3], -1);

    e.setDefaultType (3);
    EXPECT_EQ (e.settings.effectiveType[0], 3);
    EXPECT_EQ (e.settings.effectiveType[4], 2); // a ball with its own type keeps it
    // setDefaultType clamps to 0 to 3: 17 gives 3 and -5 gives 0. Following balls such as ball 0
    // then pick up the clamped value.
    e.setDefaultType (17);
    EXPECT_EQ (e.settings.defaultType, 3);
    e.setDefaultType (-5);
    EXPECT_EQ (e.settings.defaultType, 0);
    EXPECT_EQ (e.settings.effectiveType[0], 0);
}

// NaN and both infinities on every index must leave a configured state unchanged. setDrive must
// ignore them too, keeping rangeIndex at its initial 4.
TEST (EchoEngineParameters, NonFiniteValuesNeverReachTheState)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    EchoEngine e;
    applyDefaults (e);
    e.setParameter (paramType2, 3.0f);
    const Settings before (e);
    for (int i = 0; i < 20; ++i)
        for (float v : bad)
            e.setParameter (i, v);
    EXPECT_TRUE (Settings (e) == before);

    e.setDrive (std::numeric_limits<float>::quiet_NaN());
    e.setDrive (std::numeric_limits<float>::infinity());
    EXPECT_EQ (e.settings.rangeIndex, 4);
}

TEST (EchoEngineParameters, DriveSelectsTheRangeWithHysteresis)
{
    EchoEngine e;
    const struct
    {
        float drive;
        int range;
    } steps[] = {
        { 0.5f, 4 },  { 0.56f, 4 }, { 0.58f, 5 },   { 2.0f, 8 },  { 0.95f, 8 },
        { 0.92f, 7 }, { -1.0f, 0 }, { 0.0625f, 0 }, { 0.08f, 1 },
    };
    for (const auto& s : steps)
    {
        e.setDrive (s.drive);
        EXPECT_EQ (e.settings.rangeIndex, s.range) << s.drive;
    }
}
