/*
 * Defines how a machine definition is moved and read. Move assignment copies plain settings and
 * takes over owned members, leaving those members of the source default-valued. characterLabel and
 * clampedCharacterCount turn the character settings into bounded values for display.
 * findDefinitionFault checks the extra parameters against the built-in ids and against each other.
 * It returns the first problem it finds as text, or an empty string when there is none.
 */
#include "machine/MachineDefinition.h"

#include "machine/ParameterLayout.h"

#include <set>
#include <utility>

namespace kesh
{
namespace
{
// Resetting the source after the move leaves it in a known default state rather than an
// unspecified moved-from one.
template <typename T>
void takeOver (T& target, T& source)
{
    target = std::move (source);
    source = T {};
}
} // namespace

// Members first take their default initialisers, and the move assignment then overwrites them.
MachineDefinition::MachineDefinition (MachineDefinition&& other) noexcept
{
    *this = std::move (other);
}

MachineDefinition& MachineDefinition::operator= (MachineDefinition&& other) noexcept
{
    // Without this guard, takeOver would move a member into itself and then clear it, emptying the
    // record.
    if (this == &other)
        return *this;

    // Plain values are copied and stay in the source; everything the record owns moves and
    // leaves the source empty, so both records can be destroyed safely.
    name = other.name;
    settingsName = other.settingsName;
    defaultScreenScheme = other.defaultScreenScheme;
    driveCaption = other.driveCaption;
    displayOptions = other.displayOptions;
    takeOver (makeEngine, other.makeEngine);
    oversampleDefaultOn = other.oversampleDefaultOn;
    blowUpDefaultOn = other.blowUpDefaultOn;
    blowUpLevelMatch = other.blowUpLevelMatch;
    sourceChoiceCount = other.sourceChoiceCount;
    hasOversampleParam = other.hasOversampleParam;
    takeOver (extraParams, other.extraParams);
    takeOver (driveText, other.driveText);
    hasCharacterParam = other.hasCharacterParam;
    hasEqParam = other.hasEqParam;
    maxObjects = other.maxObjects;
    showObjectLevels = other.showObjectLevels;
    takeOver (mixHook, other.mixHook);
    takeOver (oversampleChoices, other.oversampleChoices);
    objectActionLabel = other.objectActionLabel;
    takeOver (makeScene, other.makeScene);
    motionConfig = other.motionConfig;
    characterParamId = other.characterParamId;
    characterTitle = other.characterTitle;
    characterLabels = other.characterLabels;
    characterCount = other.characterCount;
    driveParamId = other.driveParamId;
    eqParamId = other.eqParamId;
    eqOnLabel = other.eqOnLabel;
    eqOffLabel = other.eqOffLabel;
    eqHoldParamId = other.eqHoldParamId;
    panelLabels = other.panelLabels;
    outputParamId = other.outputParamId;
    takeOver (outputText, other.outputText);
    takeOver (setupHiddenIds, other.setupHiddenIds);
    showLimitSetting = other.showLimitSetting;
    lookAheadLimiter = other.lookAheadLimiter;
    outputSetupControl = other.outputSetupControl;
    showAutoLevelSetting = other.showAutoLevelSetting;
    omitUnusedBuiltins = other.omitUnusedBuiltins;
    takeOver (sourceResetIds, other.sourceResetIds);
    takeOver (initialObjects, other.initialObjects);
    explodingCollisions = other.explodingCollisions;
    collideParamId = other.collideParamId;
    respawnParamId = other.respawnParamId;
    songLockParamId = other.songLockParamId;
    collisionGlitchEnd = other.collisionGlitchEnd;
    // explodedMaskHook is copied rather than taken over, so both records keep it.
    explodedMaskHook = other.explodedMaskHook;
    takeOver (tutorialSteps, other.tutorialSteps);
    mixDefault = other.mixDefault;
    demoMixDefault = other.demoMixDefault;
    takeOver (missionExcludedParamId, other.missionExcludedParamId);
    mixKeepsDry = other.mixKeepsDry;
    printHistorySeconds = other.printHistorySeconds;
    takeOver (makeDemoScript, other.makeDemoScript);
    takeOver (demoEngineHook, other.demoEngineHook);
    isDemoSandbox = other.isDemoSandbox;
    takeOver (factoryMissions, other.factoryMissions);
    objectMoveParams = other.objectMoveParams;
    objectNoun = other.objectNoun;
    takeOver (hostNames, other.hostNames);
    takeOver (nonAutomatableIds, other.nonAutomatableIds);
    takeOver (setupTopIds, other.setupTopIds);
    takeOver (setupOrderIds, other.setupOrderIds);
    return *this;
}

const char* MachineDefinition::characterLabel (int position) const
{
    // A position with a non-null entry in characterLabels uses that entry. Otherwise positions 0
    // to 2 fall back to the built-in names, and every other position, including negative ones,
    // gets "BRUTAL". For example, position 3 with only two labels returns "BRUTAL".
    static const char* const fallbacks[] = { "GENTLE", "NORMAL", "BRUTAL" };
    if (position >= 0 && position < (int) characterLabels.size() && characterLabels[(size_t) position] != nullptr)
        return characterLabels[(size_t) position];
    return position >= 0 && position < 3 ? fallbacks[position] : "BRUTAL";
}

int MachineDefinition::clampedCharacterCount() const
{
    // A stated count of 0 or 1 becomes 2, and a count of 6 becomes 4.
    return juce::jlimit (2, 4, (int) characterCount);
}

juce::String findDefinitionFault (const MachineDefinition& definition)
{
    const auto builtIns = builtInParameterIds (definition);
    // The set starts with the built-in ids. A clash with a built-in id is caught by the explicit
    // search first, so the insert check only catches repeats among the extra parameters.
    std::set<juce::String> seen (builtIns.begin(), builtIns.end());

    for (const auto& spec : definition.extraParams)
    {
        // Checks run in this order and stop at the first failure, so an empty id is reported
        // before any comparison is made with it.
        if (spec.id.isEmpty())
            return "an extra parameter has no id";
        if (std::find (builtIns.begin(), builtIns.end(), spec.id) != builtIns.end())
            return "the extra parameter \"" + spec.id + "\" repeats a built-in parameter id";
        if (! seen.insert (spec.id).second)
            return "the extra parameter \"" + spec.id + "\" is listed twice";
        // A spec whose apply converts to false is rejected, even when its id is valid and unique.
        if (! spec.apply)
            return "the extra parameter \"" + spec.id + "\" has no setter";
    }
    return {};
}
} // namespace kesh
