/*
 * Checks the echo machine's definition as buildMachineDefinition returns it: its field values, the
 * wear and drive text formatters, the echo division list, and two behaviours that need live
 * objects. Each test builds its own definition or processor, so the tests share no state and can
 * run in any order. The type test sets parameters through the value tree and reads their raw
 * values back. The glitch test passes the definition's collisionGlitchEnd hook results to
 * nextBarLine on a freshly initialised motion model.
 */
#include "machine/product/EchoMachineDefinition.h"
#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/core/BouncePhysics.h"
#include "scenes/EchoDivisions.h"

#include <gtest/gtest.h>

#include <set>

using namespace kesh;

// Values stored as literals are compared exactly, so a change to any product default fails here
// until the expectation is changed with it.
TEST (EchoMachineDefinition, FieldValues)
{
    const auto d = buildMachineDefinition();
    EXPECT_STREQ (d.name, "Hallwick");
    EXPECT_STREQ (d.settingsName, "Hallwick");
    EXPECT_EQ (d.defaultScreenScheme, 11);
    EXPECT_STREQ (d.driveCaption, "TIME");
    EXPECT_EQ (d.displayOptions, (std::array<bool, 6> { { false, false, true, true, true, true } }));
    EXPECT_TRUE (d.blowUpDefaultOn && d.blowUpLevelMatch);
    EXPECT_EQ (d.sourceChoiceCount, 8);
    EXPECT_FALSE (d.hasOversampleParam);
    EXPECT_STREQ (d.driveParamId, "wear");
    EXPECT_TRUE (d.objectMoveParams);
    EXPECT_STREQ (d.objectNoun, "Echo");
    EXPECT_STREQ (d.characterParamId, "clockx");
    EXPECT_EQ (d.characterCount, 4);
    EXPECT_STREQ (d.eqParamId, "freeze");
    EXPECT_STREQ (d.outputParamId, "echodrive");
    EXPECT_FALSE (d.showLimitSetting || d.lookAheadLimiter || d.outputSetupControl || d.showAutoLevelSetting);
    EXPECT_TRUE (d.omitUnusedBuiltins && d.explodingCollisions && d.mixKeepsDry);
    EXPECT_STREQ (d.collideParamId, "collide");
    EXPECT_STREQ (d.respawnParamId, "respawn");
    EXPECT_STREQ (d.songLockParamId, "songlock");
    EXPECT_EQ (d.mixDefault, 50.0f);
    EXPECT_EQ (d.missionExcludedParamId, "mixlock");
    EXPECT_EQ (d.printHistorySeconds, 40.0);
    EXPECT_EQ (d.factoryMissions.size(), 14u);
    EXPECT_EQ (d.tutorialSteps.size(), 10u);
    EXPECT_EQ (d.tutorialSteps[9].targets, (std::vector<std::string> { "part:out", "icon:1", "part:mix" }));
    EXPECT_EQ (d.hostNames.size(), 81u);
    EXPECT_EQ (d.hostNames.at ("z3_db"), "Echo 3 Feedback / Flip");
    EXPECT_EQ (d.hostNames.at ("type8"), "Echo 8 Type");
    // The expected count is written as a sum of two groups, but only the total of 27 is checked.
    EXPECT_EQ (d.setupHiddenIds.size(), 19 + 8);
    EXPECT_EQ (d.nonAutomatableIds.size(), 8);
    EXPECT_EQ (d.sourceResetIds,
               juce::StringArray ({ "type1", "type2", "type3", "type4", "type5", "type6", "type7", "type8" }));

    const auto& m = d.motionConfig;
    EXPECT_TRUE (m.customPhysics && m.moveVariant && m.snapThrownOnly);
    EXPECT_EQ (m.wobbleAmount, 0.0);
    EXPECT_EQ (m.collisionRadius, 8.56);
    EXPECT_EQ (m.maxSpeedX, 2.4);
    EXPECT_EQ (m.maxSpeedY, 2.4);
    EXPECT_EQ (m.snapCount, 22u);
    EXPECT_EQ (m.snapMinX, 0.1);
    // Starting at 1 compares each neighbouring pair, so the 22 snap positions must rise strictly;
    // a repeated position fails just as a reversed one does.
    for (uint32_t i = 1; i < m.snapCount; ++i)
        EXPECT_LT (m.snapPositions[i - 1], m.snapPositions[i]);

    ASSERT_EQ (d.initialObjects.size(), 2u);
    // Start positions are non-round fractions and are checked to 1e-4, while levels and width are
    // compared exactly.
    EXPECT_NEAR (d.initialObjects[0].x, 0.3571, 1.0e-4);
    EXPECT_NEAR (d.initialObjects[1].x, 0.5609, 1.0e-4);
    EXPECT_EQ (d.initialObjects[0].level, 0.45f);
    EXPECT_EQ (d.initialObjects[1].level, 0.35f);
    EXPECT_EQ (d.initialObjects[1].width, 1.0f);

    const char* extraIds[] = { "doppler", "respawn", "songlock", "z1_on", "z2_on", "z3_on",
                               "z4_on",   "z5_on",   "z6_on",    "z7_on", "z8_on", "mixlock" };
    ASSERT_EQ (d.extraParams.size(), 12u);
    // Order matters: entry i must carry extraIds[i], and each must hold a callable apply, which
    // the processor also demands at construction.
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ (d.extraParams[i].id, extraIds[i]);
        EXPECT_TRUE ((bool) d.extraParams[i].apply) << extraIds[i];
    }
    EXPECT_EQ (d.extraParams[3].name, "Ball 1 On");
    EXPECT_EQ (d.extraParams[2].onText, "ON (BOUNCES MATCH)");
    EXPECT_EQ (d.extraParams[0].defaultValue, 0.7f);
}

TEST (EchoMachineDefinition, ValueTexts)
{
    // The cases cover rounding (0.005 gives 1%), clamping below 0 and above 1 (-0.2 gives 0%, 1.7
    // gives 100%), and NaN, which reads as 0%.
    const struct
    {
        float v;
        const char* text;
    } wear[] = {
        { 0.5f, "WEAR 50%" }, { 0.005f, "WEAR 1%" }, { -0.2f, "WEAR 0%" }, { 1.7f, "WEAR 100%" }, { NAN, "WEAR 0%" },
    };
    for (const auto& c : wear)
        EXPECT_EQ (wearValueText (c.v), c.text) << c.v;
    EXPECT_EQ (driveValueText (9.0f), "DRIVE 9.0DB");
    // The halfway value -2.25 must read -2.2, not -2.3.
    EXPECT_EQ (driveValueText (-2.25f), "DRIVE -2.2DB");
    // Even a huge value must fit within 31 characters, so the formatted text stays bounded
    // whatever the input.
    EXPECT_LE (driveValueText (1.0e30f).size(), 31u);
}

TEST (EchoMachineDefinition, DivisionList)
{
    const auto& list = echoDivisionList();
    // The 22 entries run from 1/32 (0.125 beats) to 4 BARS (16 beats); the label set shows which
    // triplet and dotted forms exist, e.g. 1 BART but no 1/32T or 4 BARSD.
    ASSERT_EQ (list.size(), 22u);
    EXPECT_EQ (list.front().label, "1/32");
    EXPECT_EQ (list.front().beats, 0.125);
    EXPECT_EQ (list.back().label, "4 BARS");
    EXPECT_EQ (list.back().beats, 16.0);
    std::set<std::string> labels;
    for (const auto& e : list)
        labels.insert (e.label);
    EXPECT_EQ (labels.count ("1/32T"), 0u);
    EXPECT_EQ (labels.count ("4 BARSD"), 0u);
    EXPECT_EQ (labels.count ("1 BART"), 1u);
    EXPECT_EQ (list[1].label, "1/16T");
    // A triplet sixteenth is two thirds of a sixteenth: 0.25 × 2/3 = 1/6 beat.
    EXPECT_NEAR (list[1].beats, 1.0 / 6.0, 1.0e-15);
}

// Two types are turned on, then the source choice moves to 3. Afterwards all eight types must read
// 0, nothing may be undoable, and the ball levels must keep their values (z1_db 0.45, z3_db 0).
TEST (EchoMachineDefinition, ChangingTheTypeFollowsItOnEveryBall)
{
    auto p = createMachineProcessor();
    auto& tree = p->getValueTreeState();
    for (auto* id : { "type2", "type7" })
        tree.getParameter (id)->setValueNotifyingHost (1.0f);
    auto* source = tree.getParameter ("source");
    // convertTo0to1 turns the plain choice 3 into the normalised value that the host setter
    // expects.
    source->setValueNotifyingHost (source->convertTo0to1 (3.0f));
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ (tree.getRawParameterValue ("type" + juce::String (i))->load(), 0.0f) << i;
    EXPECT_FALSE (p->getUndoHistory().canUndo());
    EXPECT_NEAR (tree.getRawParameterValue ("z1_db")->load(), 0.45f, 1.0e-6);
    EXPECT_EQ (tree.getRawParameterValue ("z3_db")->load(), 0.0f);
}

TEST (EchoMachineDefinition, ExplodedBallsReturnOnTheBarAfterTheirGlitch)
{
    // The motion asks the definition's hook when a collision's glitch ends and brings the ball back
    // on the next bar line after it: collisions at beat 10.3 of strength 0, 0.5 and 1 in 4/4.
    const auto d = buildMachineDefinition();
    ASSERT_NE (d.collisionGlitchEnd, nullptr);
    MotionModel model;
    initMotionModel (model); // 4-beat bars from beat 0
    model.respawn = true;    // the default "respawn"
    const struct
    {
        double strength, glitchEnd, back;
    } cases[] = { { 0.0, 11.25, 12.0 }, { 0.5, 12.0, 12.0 }, { 1.0, 14.0, 16.0 } };
    for (const auto& c : cases)
    {
        // Taking the max with 10.3 and with a probe just after the collision keeps the end at or
        // after the collision. Strength 1 gives 14.0, and the next 4/4 bar line after it is 16.
        // Strength 0.5 ends exactly on 12.0 and comes back at 12.0, so a time on a bar line
        // returns that same line.
        const double end = std::max (
            { 10.3, d.collisionGlitchEnd (10.3, c.strength), d.collisionGlitchEnd (10.3 + 0.001, c.strength) });
        EXPECT_NEAR (end, c.glitchEnd, 1.0e-9) << c.strength;
        EXPECT_NEAR (nextBarLine (model, end), c.back, 1.0e-9) << c.strength;
    }
}
