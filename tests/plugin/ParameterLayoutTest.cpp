/*
 * Tests the parameter list a MachineProcessor builds from a machine definition: the order of ids,
 * the names, defaults, ranges and value texts of the built-in parameters, and how host names,
 * non-automatable ids, extra parameters and move parameters change that list. It also covers
 * objectParamId and sanitizeParameterValue. Each test builds a processor from
 * test::minimalDefinition, sometimes altered, and reads parameters back through the value tree
 * state; the local helpers turn a missing id into an exception and a normalised default into plain
 * units.
 */
#include "TestEngine.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace kesh;

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    float defaultValue; // plain units (choice index for choices)
};

// Only parameters that carry an id are kept, in the processor's own order.
std::vector<juce::String> ids (juce::AudioProcessor& p)
{
    std::vector<juce::String> out;
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            out.push_back (withId->paramID);
    return out;
}

juce::RangedAudioParameter& param (MachineProcessor& p, const juce::String& id)
{
    auto* found = p.getValueTreeState().getParameter (id);
    // Throwing instead of returning null lets the test fail with a message rather than dereference
    // a missing parameter.
    if (found == nullptr)
        throw std::runtime_error (("missing parameter " + id).toStdString());
    return *found;
}

float plainDefault (juce::RangedAudioParameter& p)
{
    // The stored default is normalised; converting back gives plain units, which for a choice is
    // its index.
    return p.convertFrom0to1 (p.getDefaultValue());
}
} // namespace

TEST (ParameterLayout, MinimalDefinitionHasTheBuiltInsInOrder)
{
    MachineProcessor p (test::minimalDefinition());
    const auto all = ids (p);

    // Four leading parameters, then 8 objects × 4 per-object ids (objectParamId counts from 0, so
    // object 0 is "z1_"), then six trailing ones: 4 + 32 + 6 = 38.
    std::vector<juce::String> expected { "drive", "source", "oversample", "bypass" };
    for (int n = 0; n < 8; ++n)
        for (auto* key : { "focus", "width", "db", "source" })
            expected.push_back (objectParamId (n, key));
    for (auto* id : { "autolevel", "output", "mix", "limit", "friction", "blowup" })
        expected.push_back (id);
    EXPECT_EQ (all, expected);

    // Defaults are plain units: oversample's 1 is the index of "Off" in { "4x", "Off" }, and
    // friction's 1 is "Floaty".
    const Expected table[] = {
        { "drive", "Time", 12.0f },
        { "source", "Type", 0.0f },
        { "oversample", "Oversample", 1.0f },
        { "bypass", "Bypass", 0.0f },
        { "z1_focus", "Object 1 X", 0.5f },
        { "z3_width", "Object 3 Width", 0.12f },
        { "z8_db", "Object 8 Amount", 0.0f },
        { "z2_source", "Object 2 Kind", 0.0f },
        { "autolevel", "Auto Level", 1.0f },
        { "output", "Output", 0.0f },
        { "mix", "Mix", 100.0f },
        { "limit", "Limit", 1.0f },
        { "friction", "Friction", 1.0f },
        { "blowup", "Blow Up", 0.0f },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id);
        auto& prm = param (p, e.id);
        EXPECT_EQ (prm.getName (100), juce::String (e.name));
        EXPECT_NEAR (plainDefault (prm), e.defaultValue, 1.0e-5);
        EXPECT_TRUE (prm.isAutomatable());
    }

    EXPECT_EQ (param (p, "oversample").getAllValueStrings(), juce::StringArray ({ "4x", "Off" }));
    EXPECT_EQ (param (p, "friction").getAllValueStrings(), juce::StringArray ({ "Sticky", "Floaty", "Forever" }));
    EXPECT_EQ (param (p, "source").getAllValueStrings(), juce::StringArray ({ "Type 1", "Type 2" }));
    EXPECT_EQ (param (p, "output").getLabel(), "dB");
    EXPECT_EQ (param (p, "mix").getLabel(), "%");
    EXPECT_EQ (param (p, "drive").getNormalisableRange().start, -30.0f);
    EXPECT_EQ (param (p, "drive").getNormalisableRange().end, 48.0f);
    EXPECT_EQ (param (p, "z1_db").getNormalisableRange().start, -1.0f);
    EXPECT_EQ (param (p, "z1_source").getNormalisableRange().end, 7.0f);
    // Without sourceResetIds, "source" is not a meta parameter; the next test shows it becomes
    // one.
    EXPECT_FALSE (param (p, "source").isMetaParameter());
}

TEST (ParameterLayout, HostNamesAutomationAndFixedNames)
{
    auto d = test::minimalDefinition();
    d.hostNames["bypass"] = "Power";
    // Friction keeps its own name despite the override, and "limit" stays automatable despite
    // being listed as non-automatable.
    d.hostNames["friction"] = "Slide"; // fixed name: ignored
    d.hostNames["z1_focus"] = "Echo 1 Time";
    d.nonAutomatableIds = { "z1_width", "limit" }; // "limit" is always automatable
    d.sourceResetIds = { "z1_source" };
    d.driveCaption = nullptr;
    MachineProcessor p (std::move (d));

    EXPECT_EQ (param (p, "bypass").getName (100), "Power");
    EXPECT_EQ (param (p, "friction").getName (100), "Friction");
    EXPECT_EQ (param (p, "z1_focus").getName (100), "Echo 1 Time");
    // With no drive caption the drive parameter is named "Main" instead of "Time".
    EXPECT_EQ (param (p, "drive").getName (100), "Main");
    EXPECT_FALSE (param (p, "z1_width").isAutomatable());
    EXPECT_TRUE (param (p, "limit").isAutomatable());
    EXPECT_TRUE (param (p, "source").isMetaParameter());
}

// The bypass value is the bypass flag whatever the name; its text follows the name, so that a host
// listing "Power" reads "Power: On" while the machine runs.
TEST (ParameterLayout, TheBypassTextTellsWhatItsNameSays)
{
    auto named = test::minimalDefinition();
    named.hostNames["bypass"] = "Power";
    MachineProcessor power (std::move (named));
    MachineProcessor plainBypass (test::minimalDefinition());

    const struct
    {
        MachineProcessor* machine;
        juce::String whileRunning, whileBypassed;
    } cases[] = { { &power, "On", "Off" }, { &plainBypass, "Off", "On" } };
    for (const auto& c : cases)
    {
        auto& bypass = param (*c.machine, "bypass");
        SCOPED_TRACE (bypass.getName (100));
        EXPECT_EQ (bypass.paramID, "bypass");
        // The plain default 0 means not bypassed, whatever the parameter is called.
        EXPECT_EQ (bypass.getDefaultValue(), 0.0f); // not bypassed
        EXPECT_EQ (bypass.getText (0.0f, 100), c.whileRunning);
        EXPECT_EQ (bypass.getText (1.0f, 100), c.whileBypassed);
        EXPECT_EQ (bypass.getValueForText (c.whileRunning), 0.0f);
        EXPECT_EQ (bypass.getValueForText (c.whileBypassed), 1.0f);
        // Text is matched ignoring case, so "on" and "off" work as well.
        EXPECT_EQ (bypass.getValueForText (c.whileRunning.toLowerCase()), 0.0f);

        // Setting through the value parsed from text must reach isBypassed, so the flag follows
        // the value, not the wording.
        bypass.setValueNotifyingHost (bypass.getValueForText (c.whileBypassed));
        EXPECT_TRUE (c.machine->isBypassed());
        EXPECT_EQ (bypass.getCurrentValueAsText(), c.whileBypassed);
        bypass.setValueNotifyingHost (bypass.getValueForText (c.whileRunning));
        EXPECT_FALSE (c.machine->isBypassed());
    }
}

TEST (ParameterLayout, ExtraParametersAndMoveParametersFollowTheBuiltIns)
{
    test::TestEngine::Settings engine;
    // With no engine types and one source choice, the "source" choice lists only "Type 1".
    engine.types = 0;
    auto d = test::minimalDefinition (engine);
    d.sourceChoiceCount = 1;
    d.objectMoveParams = true;
    d.objectNoun = "Echo";
    d.initialObjects = { { 0.2f, 0.4f, 1.0f }, { 0.3f, -0.5f, 0.9f } };

    ExtraParamSpec choice;
    choice.id = "shape";
    choice.name = "Shape";
    choice.choices = { "A", "B", "C" };
    choice.isToggle = true; // choices win over the toggle flag
    choice.defaultValue = 2.7f;
    choice.apply = [] (MachineEngine&, float) {};
    ExtraParamSpec level;
    level.id = "level";
    level.name = "Level";
    level.min = -6.0f;
    level.max = 6.0f;
    level.defaultValue = 1.5f;
    level.unit = "dB";
    level.apply = [] (MachineEngine&, float) {};
    d.extraParams = { choice, level };
    MachineProcessor p (std::move (d));

    const auto all = ids (p);
    const auto blowUp = std::find (all.begin(), all.end(), "blowup");
    ASSERT_NE (blowUp, all.end());
    EXPECT_EQ (*(blowUp + 1), "shape");
    EXPECT_EQ (*(blowUp + 2), "level");
    // The move parameters come after the extras: 32 = 8 objects × 4 move ids, from z1_movedepth to
    // z8_movenote.
    EXPECT_EQ (std::distance (blowUp + 3, all.end()), 32);
    EXPECT_EQ (*(blowUp + 3), "z1_movedepth");
    EXPECT_EQ (all.back(), "z8_movenote");

    EXPECT_EQ (param (p, "source").getAllValueStrings(), juce::StringArray ({ "Type 1" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&param (p, "shape")), nullptr);
    // 2.7 becomes 2, the last index of the three choices, and the toggle flag does not turn the
    // choice into a toggle.
    EXPECT_EQ (plainDefault (param (p, "shape")), 2.0f);
    EXPECT_EQ (param (p, "level").getLabel(), "dB");
    EXPECT_NEAR (plainDefault (param (p, "level")), 1.5f, 1.0e-6);

    EXPECT_EQ (param (p, "z1_movedepth").getName (100), "Echo 1 Move Depth");
    EXPECT_EQ (param (p, "z4_movenote").getName (100), "Echo 4 Move Note");
    // Twenty-four note values, indices 0 to 23, from "4 BARS." to "1/32T"; the default shows "1
    // BAR".
    EXPECT_EQ (param (p, "z4_movenote").getNumSteps(), 24);
    EXPECT_EQ (param (p, "z4_movenote").getCurrentValueAsText(), "1 BAR");
    EXPECT_EQ (param (p, "z1_movenote").getAllValueStrings()[0], "4 BARS.");
    EXPECT_EQ (param (p, "z1_movenote").getAllValueStrings()[23], "1/32T");
    // The move-rate skew puts 1 Hz at the middle of the travel.
    EXPECT_NEAR (param (p, "z1_moverate").convertFrom0to1 (0.5f), 1.0f, 1.0e-4);
    EXPECT_NEAR (plainDefault (param (p, "z1_moverate")), 0.4f, 1.0e-5);

    // Object 2's initial values give its amount and width defaults; object 3 has no initial entry
    // and keeps the built-in 0.5 and 0.12.
    EXPECT_NEAR (plainDefault (param (p, "z2_db")), -0.5f, 1.0e-6);
    EXPECT_NEAR (plainDefault (param (p, "z2_width")), 0.9f, 1.0e-6);
    EXPECT_NEAR (plainDefault (param (p, "z3_focus")), 0.5f, 1.0e-6);
    EXPECT_NEAR (plainDefault (param (p, "z3_width")), 0.12f, 1.0e-6);
}

TEST (ParameterLayout, ObjectParamIdAndSanitize)
{
    // Object indices are 0-based while the id prefix is 1-based: 7 gives "z8_".
    EXPECT_EQ (objectParamId (0, "focus"), "z1_focus");
    EXPECT_EQ (objectParamId (7, "movenote"), "z8_movenote");

    MachineProcessor p (test::minimalDefinition());
    auto& mix = param (p, "mix"); // 0..100, default 100
    const struct
    {
        double in;
        float out;
    } cases[] = {
        { 50.0, 50.0f },      { 0.0, 0.0f },     { 100.0000005, 100.0000005f },
        { -0.01, 100.0f },    { 150.0, 100.0f }, { std::nan (""), 100.0f },
        { INFINITY, 100.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sanitizeParameterValue (mix, c.in), c.out) << c.in;
}
