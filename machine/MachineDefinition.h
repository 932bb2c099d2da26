#pragma once

#include "guide/DemoScript.h"
#include "machine/core/MachineEngine.h"
#include "machine/core/MotionConfig.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kesh
{
class MachineEditor;
class MachineProcessor;
class MachineScene;

/** One machine-specific host parameter with its engine setter. */
struct ExtraParamSpec
{
    juce::String id;
    juce::String name;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    bool isToggle = false;
    std::function<void (MachineEngine&, float)> apply;
    juce::String unit;
    juce::StringArray choices;
    bool minimumIsType = false;
    bool applyEveryBlock = false;
    juce::String onText;
};

struct OversampleChoice
{
    const char* label = nullptr;
    int32_t factor = 1;
};

/** Defaults of one object's "focus", "db" and "width" parameters. */
struct ObjectPlacement
{
    float x = 0.5f;
    float level = 0.0f;
    float width = 0.12f;
};

struct TutorialStep
{
    std::string title;
    std::string text;
    std::vector<std::string> targets;
    int32_t highlightStyle = 0;
    bool restoreFollow = false;
    std::string restoreText;
};

/** A compiled-in mission: its name and its complete mission document. */
struct FactoryMission
{
    const char* name = nullptr;
    const char* xml = nullptr;
};

/**
    Everything one machine tells the framework about itself. Text fields point at static
    characters that the record never owns; everything else is owned and deep-copied.
*/
struct MachineDefinition
{
    const char* name = nullptr;
    const char* settingsName = nullptr;
    int32_t defaultScreenScheme = 0;
    const char* driveCaption = nullptr;
    std::array<bool, 6> displayOptions { { false, false, false, false, false, false } };
    std::function<std::unique_ptr<MachineEngine>()> makeEngine;
    bool oversampleDefaultOn = false;
    bool blowUpDefaultOn = false;
    bool blowUpLevelMatch = false;
    int32_t sourceChoiceCount = 0;
    bool hasOversampleParam = true;
    std::vector<ExtraParamSpec> extraParams;
    std::function<std::string (float)> driveText;
    bool hasCharacterParam = false;
    bool hasEqParam = false;
    int32_t maxObjects = 8;
    bool showObjectLevels = false;
    std::function<void (MachineEngine&, float)> mixHook;
    std::vector<OversampleChoice> oversampleChoices;
    const char* objectActionLabel = nullptr;
    std::function<std::unique_ptr<MachineScene> (MachineEditor&, MachineProcessor&)> makeScene;
    MotionConfig motionConfig;
    const char* characterParamId = nullptr;
    const char* characterTitle = nullptr;
    std::array<const char*, 4> characterLabels { { nullptr, nullptr, nullptr, nullptr } };
    int32_t characterCount = 3;
    const char* driveParamId = nullptr;
    const char* eqParamId = nullptr;
    const char* eqOnLabel = nullptr;
    const char* eqOffLabel = nullptr;
    const char* eqHoldParamId = nullptr;
    std::array<const char*, 4> panelLabels { { nullptr, nullptr, nullptr, nullptr } };
    const char* outputParamId = nullptr;
    std::function<std::string (float)> outputText;
    juce::StringArray setupHiddenIds;
    bool showLimitSetting = true;
    bool lookAheadLimiter = true;
    bool outputSetupControl = true;
    bool showAutoLevelSetting = true;
    bool omitUnusedBuiltins = false;
    juce::StringArray sourceResetIds;
    std::vector<ObjectPlacement> initialObjects;
    bool explodingCollisions = false;
    const char* collideParamId = nullptr;
    const char* respawnParamId = nullptr;
    const char* songLockParamId = nullptr;
    double (*collisionGlitchEnd) (double beat, double strength) = nullptr;
    void (*explodedMaskHook) (MachineEngine&, uint8_t mask) = nullptr;
    std::vector<TutorialStep> tutorialSteps;
    float mixDefault = 100.0f;
    float demoMixDefault = -1.0f;
    juce::String missionExcludedParamId;
    bool mixKeepsDry = false;
    double printHistorySeconds = 0.0;
    std::function<DemoScript()> makeDemoScript;
    std::function<void (MachineEngine&)> demoEngineHook;
    bool isDemoSandbox = false;
    std::vector<FactoryMission> factoryMissions;
    bool objectMoveParams = false;
    const char* objectNoun = "Object";
    std::map<juce::String, juce::String> hostNames;
    juce::StringArray nonAutomatableIds;
    juce::StringArray setupTopIds;
    juce::StringArray setupOrderIds;

    MachineDefinition() = default;
    MachineDefinition (const MachineDefinition&) = default;
    MachineDefinition& operator= (const MachineDefinition&) = default;
    MachineDefinition (MachineDefinition&& other) noexcept;
    MachineDefinition& operator= (MachineDefinition&& other) noexcept;
    ~MachineDefinition() = default;

    /** Label of character-switch position i, with the built-in fallbacks for missing entries. */
    const char* characterLabel (int position) const;
    /** The switch's number of positions as the host shows it: 2..4. */
    int clampedCharacterCount() const;
};

/**
    Checks the ids a definition adds: an extra parameter may not repeat a built-in id or
    another extra parameter, and every extra parameter needs a setter. Returns an empty string
    when the definition is sound, else a description of the first fault.
*/
juce::String findDefinitionFault (const MachineDefinition& definition);
} // namespace kesh
