/*
 * Checks the processor's panel surface (type names, character labels, drive, EQ and output texts)
 * and the SETUP control list built from a definition's extra parameters. Tests build processors
 * from test::minimalDefinition, changed for each case, or from the full product through
 * createMachineProcessor. The setting helper fills an ExtraParamSpec with a no-op apply, so the
 * spec passes the processor's construction checks without affecting the engine. SETUP controls are
 * addressed by index: a test reads their text, steps them with stepSetupControl, and reads the
 * result back through the value tree or the plain/setPlain helpers.
 */
#include "ParameterAccess.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

using namespace kesh;

namespace
{
// Builds a spec straight from its arguments; by default it is a continuous setting with no choices
// and no unit.
ExtraParamSpec setting (const char* id, const char* name, float min, float max, float def, bool toggle = false,
                        juce::StringArray choices = {}, const char* unit = "")
{
    ExtraParamSpec s;
    s.id = id;
    s.name = name;
    s.min = min;
    s.max = max;
    s.defaultValue = def;
    s.isToggle = toggle;
    s.choices = choices;
    s.unit = unit;
    // A setter is required, and this empty lambda satisfies that while ignoring the value.
    s.apply = [] (MachineEngine&, float) {};
    return s;
}

} // namespace

TEST (MachineHost, TypesAndCharacterLabels)
{
    auto d = test::minimalDefinition();
    // A character count of 1 still yields two characters, GENTLE and NORMAL. Out-of-range indices
    // clamp: -5 gives the first label and 99 the last. Type indices outside 0..count-1 read as
    // "-".
    d.characterCount = 1;
    MachineProcessor p (std::move (d));
    EXPECT_STREQ (p.getTypeName (-1), "-");
    EXPECT_STREQ (p.getTypeName (p.getNumTypes()), "-");
    EXPECT_STREQ (p.getTypeName (0), "ONE");
    EXPECT_EQ (p.getNumCharacters(), 2);
    EXPECT_STREQ (p.getCharacterLabel (-5), "GENTLE");
    EXPECT_STREQ (p.getCharacterLabel (99), "NORMAL");

    auto wide = test::minimalDefinition();
    wide.characterCount = 7;
    // The count of 7 is capped to the four label slots, and the null slot at index 1 falls back to
    // NORMAL.
    wide.characterLabels = { { "A", nullptr, "C", "D" } };
    MachineProcessor q (std::move (wide));
    EXPECT_EQ (q.getNumCharacters(), 4);
    EXPECT_STREQ (q.getCharacterLabel (1), "NORMAL");
    EXPECT_STREQ (q.getCharacterLabel (99), "D");
    // A definition without a mission name or a demo script gives empty results rather than
    // failing.
    EXPECT_EQ (q.getMissionDisplayName(), "");
    EXPECT_EQ (q.getDemoScript().chapters.size(), 0u);
}

TEST (MachineHost, HallwickPanelAndTexts)
{
    auto p = createMachineProcessor();
    EXPECT_STREQ (p->getCharacterParamId(), "clockx");
    EXPECT_STREQ (p->getCharacterTitle(), "CLOCK");
    EXPECT_EQ (p->getNumCharacters(), 4);
    EXPECT_STREQ (p->getCharacterLabel (3), "8X");
    EXPECT_STREQ (p->getDriveParamId(), "wear");
    EXPECT_STREQ (p->getEqParamId(), "freeze");
    EXPECT_STREQ (p->getEqHoldParamId(), "freezeadd");
    EXPECT_EQ (p->getEqLabel (true), "FROZEN");
    EXPECT_EQ (p->getEqLabel (false), "MELTED");
    EXPECT_STREQ (p->getOutputParamId(), "echodrive");
    EXPECT_EQ (p->formatOutputValue (9.0f), "DRIVE 9.0DB");
    // The text is preset so the checks below can tell whether formatDriveValue wrote into it.
    std::string text = "untouched";
    EXPECT_TRUE (p->formatDriveValue (0.5f, text));
    EXPECT_EQ (text, "WEAR 50%");
    EXPECT_STREQ (p->getPanelLabels().output, "DRIVE");
    EXPECT_FALSE (p->hasLimitSetting());
    EXPECT_TRUE (p->hasPrintHistory() == false); // sized by the first prepare
    p->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (p->hasPrintHistory());
    EXPECT_TRUE (p->getDisplayOptions().flags[5]);
    EXPECT_FALSE (p->getDisplayOptions().flags[0]);
    EXPECT_EQ (p->getTutorialSteps().size(), 10u);
    // Object indices are zero-based while ids are one-based: object 0 maps to z1_focus, and both
    // object 8 and an unknown suffix give null.
    EXPECT_EQ (p->getObjectParameter (0, "focus")->paramID, "z1_focus");
    EXPECT_EQ (p->getObjectParameter (8, "focus"), nullptr);
    EXPECT_EQ (p->getObjectParameter (0, "nothing"), nullptr);

    auto minimal = std::make_unique<MachineProcessor> (test::minimalDefinition());
    EXPECT_FALSE (minimal->formatDriveValue (0.5f, text));
    EXPECT_EQ (text, "WEAR 50%");
}

TEST (MachineHost, HallwickSetupControls)
{
    auto p = createMachineProcessor();
    ASSERT_EQ (p->getNumSetupControls(), 5); // BLOW UP, RESPAWN, SONG LOCK, MIX LOCK, COLLIDE
    EXPECT_EQ (p->getSetupTopControls(), std::vector<int> ({ 3 }));
    // Order entries are control indices, and -1 is the friction slot; for Hallwick COLLIDE (4)
    // comes first and friction fourth.
    EXPECT_EQ (p->getSetupControlOrder(), std::vector<int> ({ 4, 0, 1, -1, 2 }));
    const char* texts[] = { "BLOW UP: ON", "RESPAWN: ON", "SONG LOCK: OFF", "MIX LOCK: OFF", "COLLIDE: EXPLODE" };
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ (p->getSetupControlText (c), texts[c]);

    // Stepping a toggle or two-state choice switches it, so each stepped control then shows its
    // other state.
    p->stepSetupControl (2);
    EXPECT_EQ (p->getSetupControlText (2), "SONG LOCK: ON (BOUNCES MATCH)");
    p->stepSetupControl (4);
    EXPECT_EQ (p->getSetupControlText (4), "COLLIDE: OFF");
    p->stepSetupControl (0);
    EXPECT_EQ (p->getSetupControlText (0), "BLOW UP: OFF");
}

TEST (MachineHost, SetupOrderTextsAndSteps)
{
    auto d = test::minimalDefinition();
    // The hidden setting is listed in setupHiddenIds, so it gets no control; depth and range
    // become controls 1 and 2, and control 3 is OUTPUT.
    d.extraParams = { setting ("depth", "Depth", 0.0f, 1.0f, 0.0f),
                      setting ("range", "Range", 0.0f, 200.0f, 12.5f, false, {}, "ms"),
                      setting ("hidden", "Hidden", 0.0f, 1.0f, 0.0f) };
    d.setupHiddenIds = { "hidden" };
    d.outputParamId = "depth"; // the output knob serves another parameter: SETUP gets OUTPUT
    MachineProcessor p (std::move (d));

    ASSERT_EQ (p.getNumSetupControls(), 4);
    EXPECT_EQ (p.getSetupControlOrder(), std::vector<int> ({ -1, 0, 1, 2, 3 }));
    // A control's text is its upper-cased name, its value and its upper-cased unit, e.g. 12.5 ms
    // reads "RANGE: 12.5 MS".
    EXPECT_EQ (p.getSetupControlText (1), "DEPTH: 0.00");
    EXPECT_EQ (p.getSetupControlText (2), "RANGE: 12.5 MS");
    EXPECT_EQ (p.getSetupControlText (3), "OUTPUT: +0.0 DB");

    // Continuous entries step through fifths of their travel.
    const struct
    {
        float from, to;
    } steps[] = { { 0.39999f, 0.6f }, { 1.0f, 0.0f }, { 0.0f, 0.2f } };
    auto* depth = p.getValueTreeState().getParameter ("depth");
    for (const auto& s : steps)
    {
        depth->setValueNotifyingHost (s.from);
        p.stepSetupControl (1);
        EXPECT_NEAR (depth->getValue(), s.to, 1.0e-6) << s.from;
    }

    // OUTPUT steps 0, +3, +6, -6, -3 dB; an off-grid value counts as 0 dB.
    const struct
    {
        float from, to;
    } levels[] = { { -3.0f, 0.0f }, { 1.5f, 3.0f }, { 6.0f, -6.0f }, { 0.0f, 3.0f } };
    for (const auto& l : levels)
    {
        setPlain (p, "output", l.from);
        p.stepSetupControl (3);
        EXPECT_NEAR (plain (p, "output"), l.to, 1.0e-4) << l.from;
    }
    setPlain (p, "output", -6.0f);
    EXPECT_EQ (p.getSetupControlText (3), "OUTPUT: -6.0 DB");

    // An order that names friction keeps it where it stands; one that does not gets it first.
    auto ordered = test::minimalDefinition();
    ordered.extraParams = { setting ("a", "A", 0, 1, 0), setting ("b", "B", 0, 1, 0) };
    ordered.setupOrderIds = { "b", "friction", "blowup" };
    MachineProcessor q (std::move (ordered));
    // The order ids map to b (2), friction (-1) and blowup (0), and the unnamed a (1) is added
    // after them.
    EXPECT_EQ (q.getSetupControlOrder(), std::vector<int> ({ 2, -1, 0, 1 }));
    auto unnamed = test::minimalDefinition();
    unnamed.extraParams = { setting ("a", "A", 0, 1, 0), setting ("b", "B", 0, 1, 0) };
    unnamed.setupTopIds = { "a", "friction" };
    unnamed.setupOrderIds = { "b" };
    MachineProcessor r (std::move (unnamed));
    // A top id leaves the order, so a becomes top control 1. Naming friction only in the top list
    // gives no top entry, and friction still goes first in the order, ahead of b and blowup.
    EXPECT_EQ (r.getSetupTopControls(), std::vector<int> ({ 1 }));
    EXPECT_EQ (r.getSetupControlOrder(), std::vector<int> ({ -1, 2, 0 }));
}
