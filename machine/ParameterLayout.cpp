/*
 * Builds the host parameter layout of a machine from its definition. makeParameterLayout first
 * creates a probe engine and appends an extra spec for each engine parameter the definition does
 * not list. It then checks the definition and calls createParameterLayout. That adds the built-ins
 * (some only when the definition keeps them), then eight objects' X, width, amount and kind, the
 * extras, and optionally eight objects' move controls. builtInParameterIds lists the built-in ids
 * under the same conditions, and sanitizeParameterValue keeps a loaded value within its
 * parameter's range.
 */
#include "machine/ParameterLayout.h"

#include "machine/core/SyncDivision.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kesh
{
namespace
{
constexpr int parameterVersion = 1;
constexpr int numObjects = 8; // the per-object loops cover eight objects whatever maxObjects says

juce::ParameterID pid (const juce::String& id)
{
    return juce::ParameterID { id, parameterVersion };
}

bool isAutomatable (const MachineDefinition& definition, const juce::String& id)
{
    return ! definition.nonAutomatableIds.contains (id);
}

juce::String joinName (std::initializer_list<juce::String> parts)
{
    juce::StringArray list;
    for (const auto& part : parts)
        list.add (part);
    return list.joinIntoString (" ");
}

juce::String driveName (const MachineDefinition& definition)
{
    // A caption such as "HEAT" becomes "Heat", with the first letter upper case and the rest
    // lower; without a caption the drive is named "Main".
    if (definition.driveCaption == nullptr)
        return "Main";
    const juce::String caption (definition.driveCaption);
    return caption.substring (0, 1).toUpperCase() + caption.substring (1).toLowerCase();
}

bool hasDrive (const MachineDefinition& d)
{
    // The built-in drive is dropped only when the definition omits unused built-ins and names its
    // own drive parameter.
    return ! (d.omitUnusedBuiltins && d.driveParamId != nullptr);
}
// Auto level and limit are likewise dropped only when built-ins are omitted and their setting is
// hidden.
bool hasAutoLevel (const MachineDefinition& d)
{
    return ! (d.omitUnusedBuiltins && ! d.showAutoLevelSetting);
}
bool hasLimit (const MachineDefinition& d)
{
    return ! (d.omitUnusedBuiltins && ! d.showLimitSetting);
}
// Oversampling exists either as the definition's list of choices or as a fixed two-way switch.
bool hasOversample (const MachineDefinition& d)
{
    return ! d.oversampleChoices.empty() || d.hasOversampleParam;
}

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                int defaultIndex, bool automatable, bool meta = false)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        pid (id), name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable (automatable).withMeta (meta)));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultOn, bool automatable)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (
        pid (id), name, defaultOn, juce::AudioParameterBoolAttributes().withAutomatable (automatable)));
}

/** Reads a switch's text as JUCE does: "on", "yes", "true" or a non-zero number mean on. */
bool switchTextIsOn (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "on" || t == "yes" || t == "true")
        return true;
    if (t == "off" || t == "no" || t == "false")
        return false;
    // Text that neither word list covers falls to its integer value: "2" is on, while "0" and
    // "maybe" are off.
    return t.getIntValue() != 0;
}

/** The bypass switch. Its value is the bypass flag under every name (hosts store and automate it as
    such); a definition that names it "Power" gets the text of the power it promises: "On" while
    not bypassed, "Off" while bypassed, and typed text read the same way. */
void addBypass (Layout& layout, const MachineDefinition& definition)
{
    const auto name = hostParameterName (definition, "bypass", "Bypass");
    auto attributes = juce::AudioParameterBoolAttributes().withAutomatable (true);
    // For "Power" the shown text inverts but the stored value stays the bypass flag: typing "on"
    // stores false, shown again as "On".
    if (name.equalsIgnoreCase ("Power"))
        attributes =
            attributes
                .withStringFromValueFunction (
                    [] (bool bypassed, int) -> juce::String { return bypassed ? "Off" : "On"; })
                .withValueFromStringFunction ([] (const juce::String& text) { return ! switchTextIsOn (text); });
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("bypass"), name, false, attributes));
}

ObjectPlacement initialPlacement (const MachineDefinition& definition, int object)
{
    // Objects beyond the definition's initialObjects get a default-constructed placement.
    if (object < (int) definition.initialObjects.size())
        return definition.initialObjects[(size_t) object];
    return {};
}
} // namespace

juce::String objectParamId (int objectIndex, const char* name)
{
    // Object index 0 with "focus" gives "z1_focus": ids count objects from 1.
    return "z" + juce::String (objectIndex + 1) + "_" + juce::String (name);
}

juce::String hostParameterName (const MachineDefinition& definition, const juce::String& id,
                                const juce::String& fallback)
{
    // A definition can rename any parameter for the host by id; without an entry, the caller's
    // name stands.
    const auto found = definition.hostNames.find (id);
    return found != definition.hostNames.end() ? found->second : fallback;
}

void addHostFloatParameter (Layout& layout, const MachineDefinition& definition, const juce::String& id,
                            const juce::String& name, juce::NormalisableRange<float> range, float defaultValue,
                            const juce::String& unit)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        pid (id), hostParameterName (definition, id, name), range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (unit).withAutomatable (isAutomatable (definition, id))));
}

float moveRateSkew()
{
    // Puts 1 Hz at the middle of the 0.05..20 Hz rate control: log(0.5) / log(0.95 / 19.95 ≈
    // 0.0476) gives a skew of about 0.228.
    return (float) (std::log (0.5) / std::log ((1.0 - 0.05) / (20.0 - 0.05)));
}

std::vector<juce::String> builtInParameterIds (const MachineDefinition& d)
{
    // Same conditions and order as createParameterLayout's built-ins, without the extras, so the
    // two must change together.
    std::vector<juce::String> ids;
    if (hasDrive (d))
        ids.push_back ("drive");
    ids.push_back ("source");
    if (d.hasCharacterParam)
        ids.push_back ("character");
    if (hasOversample (d))
        ids.push_back ("oversample");
    ids.push_back ("bypass");
    for (int n = 0; n < numObjects; ++n)
        for (auto* key : { "focus", "width", "db", "source" })
            ids.push_back (objectParamId (n, key));
    if (hasAutoLevel (d))
        ids.push_back ("autolevel");
    ids.push_back ("output");
    ids.push_back ("mix");
    if (d.hasEqParam)
        ids.push_back ("eq");
    if (hasLimit (d))
        ids.push_back ("limit");
    ids.push_back ("friction");
    ids.push_back ("blowup");
    if (d.objectMoveParams)
        for (int n = 0; n < numObjects; ++n)
            for (auto* key : { "movedepth", "moverate", "movesync", "movenote" })
                ids.push_back (objectParamId (n, key));
    return ids;
}

Layout createParameterLayout (const MachineDefinition& d, int sourceChoices)
{
    Layout layout;

    if (hasDrive (d))
        addHostFloatParameter (layout, d, "drive", driveName (d), { -30.0f, 48.0f }, 12.0f, {});

    {
        juce::StringArray types;
        // At least one type: a sourceChoices of 0 or less still gives "Type 1".
        for (int i = 1; i <= juce::jmax (1, sourceChoices); ++i)
            types.add ("Type " + juce::String (i));
        // The type choice is marked meta when choosing a type resets other parameters
        // (sourceResetIds).
        addChoice (layout, "source", hostParameterName (d, "source", "Type"), types, 0, true,
                   ! d.sourceResetIds.isEmpty());
    }

    if (d.hasCharacterParam)
        addChoice (layout, "character", "Character", { "Gentle", "Normal", "Brutal" }, 1, true);

    if (! d.oversampleChoices.empty())
    {
        juce::StringArray labels;
        for (const auto& choice : d.oversampleChoices)
            labels.add (choice.label != nullptr ? choice.label : "");
        addChoice (layout, "oversample", "Oversample", labels, 0, true);
    }
    else if (d.hasOversampleParam)
    {
        // Index 0 is "4x", so oversampleDefaultOn selects 4x and otherwise Off.
        addChoice (layout, "oversample", "Oversample", { "4x", "Off" }, d.oversampleDefaultOn ? 0 : 1, true);
    }

    addBypass (layout, d);

    for (int n = 0; n < numObjects; ++n)
    {
        const auto placement = initialPlacement (d, n);
        const juce::String number (n + 1);
        addHostFloatParameter (layout, d, objectParamId (n, "focus"), joinName ({ "Object", number, "X" }),
                               { 0.0f, 1.0f }, placement.x, {});
        addHostFloatParameter (layout, d, objectParamId (n, "width"), joinName ({ "Object", number, "Width" }),
                               { 0.0f, 1.0f }, placement.width, {});
        // Amount spans -1..1; objectExists in the cache treats exactly 0 as no object, so a
        // placement level of 0 starts the object absent.
        addHostFloatParameter (layout, d, objectParamId (n, "db"), joinName ({ "Object", number, "Amount" }),
                               { -1.0f, 1.0f }, placement.level, {});
        const auto kindId = objectParamId (n, "source");
        // Kind is an integer 0..7 defaulting to 0; its host name can be overridden by id, as the
        // float parameters' names can.
        layout.add (std::make_unique<juce::AudioParameterInt> (
            pid (kindId), hostParameterName (d, kindId, joinName ({ "Object", number, "Kind" })), 0, 7, 0,
            juce::AudioParameterIntAttributes().withAutomatable (isAutomatable (d, kindId))));
    }

    if (hasAutoLevel (d))
        addBool (layout, "autolevel", "Auto Level", true, true);
    addHostFloatParameter (layout, d, "output", "Output", { -24.0f, 24.0f }, 0.0f, "dB");
    addHostFloatParameter (layout, d, "mix", "Mix", { 0.0f, 100.0f }, d.mixDefault, "%");
    if (d.hasEqParam)
        addBool (layout, "eq", "EQ", false, true);
    if (hasLimit (d))
        addBool (layout, "limit", "Limit", true, true);
    // Default index 1 is "Floaty".
    addChoice (layout, "friction", "Friction", { "Sticky", "Floaty", "Forever" }, 1, true);
    addBool (layout, "blowup", "Blow Up", d.blowUpDefaultOn, true);

    for (const auto& spec : d.extraParams)
    {
        const auto name = hostParameterName (d, spec.id, spec.name);
        const bool automatable = isAutomatable (d, spec.id);
        if (! spec.choices.isEmpty())
            addChoice (layout, spec.id, name, spec.choices,
                       juce::jlimit (0, spec.choices.size() - 1, (int) spec.defaultValue), automatable);
        else if (spec.isToggle)
            addBool (layout, spec.id, name, spec.defaultValue >= 0.5f, automatable);
        else
            addHostFloatParameter (layout, d, spec.id, spec.name, { spec.min, spec.max }, spec.defaultValue, spec.unit);
    }

    if (d.objectMoveParams)
    {
        juce::StringArray notes;
        // The note choices are the sync division labels in syncDivisions order, so a stored note
        // value is an index into that table.
        for (const auto& division : syncDivisions)
            notes.add (division.label);
        const juce::String noun (d.objectNoun != nullptr ? d.objectNoun : "Object");

        for (int n = 0; n < numObjects; ++n)
        {
            const juce::String number (n + 1);
            addHostFloatParameter (layout, d, objectParamId (n, "movedepth"),
                                   joinName ({ noun, number, "Move", "Depth" }), { 0.0f, 100.0f }, 50.0f, "%");
            addHostFloatParameter (layout, d, objectParamId (n, "moverate"),
                                   joinName ({ noun, number, "Move", "Rate" }), { 0.05f, 20.0f, 0.0f, moveRateSkew() },
                                   0.4f, "Hz");
            const auto syncId = objectParamId (n, "movesync");
            addBool (layout, syncId, hostParameterName (d, syncId, joinName ({ noun, number, "Move", "Sync" })), true,
                     isAutomatable (d, syncId));
            const auto noteId = objectParamId (n, "movenote");
            addChoice (layout, noteId, hostParameterName (d, noteId, joinName ({ noun, number, "Move", "Note" })),
                       notes, nearestSyncDivision (4.0), isAutomatable (d, noteId));
        }
    }

    return layout;
}

float sanitizeParameterValue (const juce::RangedAudioParameter& parameter, double x)
{
    const auto& range = parameter.getNormalisableRange();
    // Values within a millionth outside the range pass unchanged to absorb rounding. Anything
    // else, NaN included, becomes the default: a mix of 130 on 0..100 falls back to the mix
    // default.
    constexpr double slack = 1.0e-6;
    if (std::isfinite (x) && x >= (double) range.start - slack && x <= (double) range.end + slack)
        return (float) x;
    // The default is normalised, so it is clamped to 0..1 and converted back into the range.
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue()));
}

namespace
{
/** An engine parameter reached through the engine's own setter by index. */
std::function<void (MachineEngine&, float)> engineParameterSetter (int index)
{
    // The index is captured by value, so each setter stays bound to its own engine parameter.
    return [index] (MachineEngine& engine, float value) { engine.setParameter (index, value); };
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (MachineDefinition& d)
{
    auto probe = d.makeEngine(); // an empty factory throws std::bad_function_call
    if (probe == nullptr)
        throw std::invalid_argument ("the machine's engine factory made no engine");

    // Engine parameters that the definition already lists by id are skipped, so the definition's
    // own spec wins. Each other one becomes an extra, applied every block through the engine's
    // setter at its index.
    for (int i = 0; i < probe->getNumParameters(); ++i)
    {
        const auto info = probe->getParameterInfo (i);
        const juce::String id (info.id);
        bool listed = false;
        for (const auto& spec : d.extraParams)
            listed = listed || spec.id == id;
        if (listed)
            continue;

        ExtraParamSpec spec;
        spec.id = id;
        spec.name = juce::String (info.name);
        spec.min = info.min;
        spec.max = info.max;
        spec.defaultValue = info.defaultValue;
        // Kind 0 is a float, kind 1 a toggle, and a kind above 1 a choice with that many entries.
        spec.isToggle = info.kind == 1;
        spec.apply = engineParameterSetter (i);
        spec.unit = juce::String (info.unit != nullptr ? info.unit : "");
        if (info.kind > 1)
            for (int c = 0; c < info.kind; ++c)
                spec.choices.add (info.choices != nullptr && info.choices[c] != nullptr ? juce::String (info.choices[c])
                                                                                        : juce::String (c));
        spec.applyEveryBlock = true;
        // The definition itself grows, and a second call finds these ids listed and adds nothing
        // again.
        d.extraParams.push_back (std::move (spec));
    }

    // The check runs after the engine's parameters are appended, so it sees them too.
    if (const auto fault = findDefinitionFault (d); fault.isNotEmpty())
        throw std::invalid_argument (("machine definition: " + fault).toStdString());

    // The type count is the larger of the definition's count and the engine's, and at least 1: 3
    // and 5 give 5.
    const int sourceChoices = juce::jmax (1, juce::jmax ((int) d.sourceChoiceCount, probe->getNumTypes()));
    return createParameterLayout (d, sourceChoices);
}
} // namespace kesh
