/*
 * Assembles the definition a generic machine processor is built from: factories for the echo
 * engine and scene, captions, labels, motion settings, host names, setup lists and tutorial steps.
 * Each extra parameter carries a setter that writes its 0..1 value into the engine. The ball
 * toggles and the explode and demo hooks reach echo-only members through a dynamic_cast, so they
 * do nothing on any other engine type. Those two hooks share one piece of state, the engine's
 * explosion latches, which they only ever set to 1. createPluginFilter hands the host a processor
 * built from this definition.
 */
#include "machine/product/EchoMachineDefinition.h"

#include "echo/CollisionTiming.h"
#include "echo/EchoEngine.h"
#include "echo/EchoTime.h"
#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "resources/FactoryMissions.h"
#include "scenes/EchoDivisions.h"
#include "scenes/EchoScene.h"

#include <charconv>
#include <cmath>

namespace kesh
{
namespace
{
constexpr int dopplerEngineIndex = 3; // the echo engine's "doppler"

std::unique_ptr<MachineEngine> makeEchoEngine()
{
    return std::make_unique<echo::EchoEngine>();
}

// Forwards the knob value unchanged to the engine's parameter slot, with no scaling.
void setDopplerParam (MachineEngine& engine, float value)
{
    engine.setParameter (dopplerEngineIndex, value);
}

void setBallEnabled (MachineEngine& engine, int ball, float value)
{
    // Out-of-range balls are ignored. The value acts as a switch: 0.49 disables the ball and 0.5
    // enables it.
    if (ball < 0 || ball >= echo::EchoEngine::numVoices)
        return;
    auto* echoEngine = dynamic_cast<echo::EchoEngine*> (&engine);
    if (echoEngine == nullptr)
        return;
    echoEngine->setBallEnabled (ball, value >= 0.5f);
}

void setExplosionLatch (MachineEngine& engine)
{
    // Every latch is set, not only one per ball. The release store makes earlier writes visible to
    // a reader that loads the latch with acquire ordering.
    if (auto* echoEngine = dynamic_cast<echo::EchoEngine*> (&engine))
        for (auto& latch : echoEngine->explosionLatch)
            latch.store (1, std::memory_order_release);
}

void setEngineRequestFlags (MachineEngine& engine)
{
    // The demo hook raises the same latches as an explosion does.
    setExplosionLatch (engine);
}

void requestResetOnExplode (MachineEngine& engine, uint8_t mask)
{
    // A zero mask leaves the latches untouched. Any set bit raises all of them, whichever bits are
    // set.
    if (mask != 0)
        setExplosionLatch (engine);
}

// Setter for the toggles whose apply step writes nothing to the engine.
void doNothing (MachineEngine&, float)
{
}

ExtraParamSpec extra (const char* id, juce::String name, float defaultValue, bool toggle, bool everyBlock,
                      std::function<void (MachineEngine&, float)> setter, juce::String onText = {})
{
    // Every extra parameter spans 0..1. An empty id is allowed and can be replaced afterwards, as
    // the Ball On toggles do.
    ExtraParamSpec spec;
    spec.id = id;
    spec.name = std::move (name);
    spec.min = 0.0f;
    spec.max = 1.0f;
    spec.defaultValue = defaultValue;
    spec.isToggle = toggle;
    spec.apply = std::move (setter);
    spec.applyEveryBlock = everyBlock;
    spec.onText = std::move (onText);
    return spec;
}

juce::String echoName (int ball, const char* what)
{
    // Ball index 0 with "Time" gives "Echo 1 Time".
    return "Echo " + juce::String (ball + 1) + " " + what;
}

TutorialStep step (const char* title, const char* text, std::vector<std::string> targets)
{
    TutorialStep s;
    s.title = title;
    s.text = text;
    s.targets = std::move (targets);
    return s;
}
} // namespace

std::string wearValueText (float value)
{
    // In single precision, as the knob's value is: 0.005 is exactly half a percent there.
    const float v = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    // For example, 0.125 gives 12.5, which rounds to 13 and reads "WEAR 13%". NaN or infinity
    // reads "WEAR 0%".
    const float percent = 100.0f * v;
    return "WEAR " + std::to_string ((int) std::round (percent)) + "%";
}

std::string driveValueText (float value)
{
    // One decimal without the user's locale: "DRIVE 9.0DB".
    char number[32] = {};
    // Non-finite values print as 0.0, and the clamp bounds the digit count: 1e9 becomes "DRIVE
    // 1000000.0DB".
    const double v = std::isfinite (value) ? juce::jlimit (-1.0e6, 1.0e6, (double) value) : 0.0;
    // One byte is held back for the terminator. On failure ptr is the end of the range, so the
    // terminator still lands inside the array.
    const auto result = std::to_chars (number, number + sizeof (number) - 1, v, std::chars_format::fixed, 1);
    *result.ptr = '\0';
    std::string text = "DRIVE " + std::string (number) + "DB";
    if (text.size() > 31)
        text.resize (31);
    return text;
}

MachineDefinition buildMachineDefinition()
{
    MachineDefinition d;
    d.name = "Hallwick";
    d.settingsName = "Hallwick";
    d.defaultScreenScheme = 11;
    d.driveCaption = "TIME";
    d.displayOptions = { { false, false, true, true, true, true } };
    d.makeEngine = makeEchoEngine;
    d.makeScene = makeEchoScene;
    d.blowUpDefaultOn = true;
    d.blowUpLevelMatch = true;
    d.sourceChoiceCount = 8;
    d.hasOversampleParam = false;
    d.maxObjects = 8;
    // The two starting echoes are placed by delayToPosition from delays 0.5 and 1.5, each with the
    // same second argument of 6.
    d.initialObjects = { { (float) echo::delayToPosition (0.5, 6), 0.45f, 1.0f },
                         { (float) echo::delayToPosition (1.5, 6), 0.35f, 1.0f } };
    d.driveParamId = "wear";
    d.objectMoveParams = true;
    d.objectNoun = "Echo";
    d.characterParamId = "clockx";
    d.characterTitle = "CLOCK";
    d.characterCount = 4;
    d.characterLabels = { { "1X", "2X", "4X", "8X" } };
    d.eqParamId = "freeze";
    d.eqOnLabel = "FROZEN";
    d.eqOffLabel = "MELTED";
    d.eqHoldParamId = "freezeadd";
    d.panelLabels = { { "CLOCK", "FREEZE", "WEAR", "DRIVE" } };
    d.outputParamId = "echodrive";
    d.showLimitSetting = false;
    d.lookAheadLimiter = false;
    d.outputSetupControl = false;
    d.showAutoLevelSetting = false;
    d.omitUnusedBuiltins = true;
    d.explodingCollisions = true;
    d.collideParamId = "collide";
    d.respawnParamId = "respawn";
    d.songLockParamId = "songlock";
    d.mixDefault = 50.0f;
    d.missionExcludedParamId = "mixlock";
    d.mixKeepsDry = true;
    d.printHistorySeconds = 40.0;
    d.driveText = wearValueText;
    d.outputText = driveValueText;
    d.demoEngineHook = setEngineRequestFlags;
    // Copies each factory mission's name and XML into the definition.
    for (const auto& mission : hallwickFactoryMissions())
        d.factoryMissions.push_back ({ mission.name, mission.xml });
    d.explodedMaskHook = requestResetOnExplode;
    d.collisionGlitchEnd = &echo::respawnBeat;

    auto& m = d.motionConfig;
    m.customPhysics = true;
    m.wobbleAmount = 0.0;
    m.moveVariant = true;
    m.snapThrownOnly = true;
    m.collisionRadius = 8.56;
    m.maxSpeedX = 2.4;
    m.maxSpeedY = 2.4;
    // Receives the motion config only after its fields above have been set.
    computeDivisionPositions (m);

    d.extraParams.push_back (extra ("doppler", "Doppler", 0.7f, false, true, setDopplerParam));
    d.extraParams.push_back (extra ("respawn", "Respawn", 1.0f, true, false, doNothing));
    d.extraParams.push_back (extra ("songlock", "Song Lock", 0.0f, true, false, doNothing, "ON (BOUNCES MATCH)"));
    for (int i = 0; i < 8; ++i)
    {
        // The lambda captures i by value, so each toggle drives its own ball. The empty id is
        // replaced by the per-object "on" id on the next line.
        auto spec = extra ("", "Ball " + juce::String (i + 1) + " On", 1.0f, true, true,
                           [i] (MachineEngine& engine, float value) { setBallEnabled (engine, i, value); });
        spec.id = objectParamId (i, "on");
        d.extraParams.push_back (std::move (spec));
    }
    d.extraParams.push_back (extra ("mixlock", "Mix Lock", 0.0f, true, false, doNothing));

    d.hostNames["bypass"] = "Power";
    for (int i = 0; i < 8; ++i)
    {
        // Per-object ids come from objectParamId, while the type ids are spelt "type1".."type8"
        // directly, matching the setup and reset lists below.
        d.hostNames[objectParamId (i, "focus")] = echoName (i, "Time");
        d.hostNames[objectParamId (i, "width")] = echoName (i, "Band");
        d.hostNames[objectParamId (i, "db")] = echoName (i, "Feedback / Flip");
        d.hostNames[objectParamId (i, "source")] = echoName (i, "Pan");
        d.hostNames["type" + juce::String (i + 1)] = echoName (i, "Type");
        d.hostNames[objectParamId (i, "on")] = echoName (i, "On");
        d.hostNames[objectParamId (i, "movedepth")] = echoName (i, "Move Depth");
        d.hostNames[objectParamId (i, "moverate")] = echoName (i, "Move Rate");
        d.hostNames[objectParamId (i, "movesync")] = echoName (i, "Move Sync");
        d.hostNames[objectParamId (i, "movenote")] = echoName (i, "Move Note");
    }

    d.setupHiddenIds = { "dubthrow", "feedback", "freezeadd", "type1",   "type2",     "type3", "type4",
                         "type5",    "type6",    "type7",     "type8",   "clockx",    "wear",  "echodrive",
                         "freeze",   "duck",     "doppler",   "panmode", "autofreeze" };
    for (int i = 0; i < 8; ++i)
    {
        // Each ball's on switch is hidden from setup and kept from automation, and each type id is
        // listed for source resets.
        d.setupHiddenIds.add (objectParamId (i, "on"));
        d.sourceResetIds.add ("type" + juce::String (i + 1));
        d.nonAutomatableIds.add (objectParamId (i, "on"));
    }
    d.setupTopIds = { "mixlock" };
    d.setupOrderIds = { "collide", "blowup", "respawn", "friction", "songlock" };

    // Targets use prefixes such as "scene:", "key:", "part:" and "icon:"; a step may name several
    // targets.
    d.tutorialSteps = {
        step ("DROP AN ECHO", "DOUBLE-CLICK ANYWHERE TO ADD AN ECHO. LEFT IS SHORT, RIGHT IS LONG. UP TO 8 AT ONCE.",
              { "field" }),
        step ("FEEDBACK",
              "DRAG AN ECHO UP AND IT REPEATS LONGER. DRAG IT DOWN AND IT DIES AWAY FAST. FB- AND FB+ MOVE THEM ALL AT "
              "ONCE.",
              { "scene:object", "key:FB-", "key:FB+" }),
        step ("THROW IT", "THROW AN ECHO AND YOU HEAR EVERY MOVE. EACH TYPE ECHOES IN ITS OWN WAY.",
              { "scene:object" }),
        step ("TYPE",
              "TAPE, SPLICE, CLOCK OR SHIMMER. RIGHT-CLICK AN ECHO TO GIVE IT ITS OWN. MORE TYPES COME IN UPDATES.",
              { "part:type" }),
        step ("COLLIDE", "WHEN TWO ECHOES HIT, THEY GLITCH OUT. RESPAWN BRINGS THEM BACK ON THE NEXT BAR.",
              { "scene:two-objects" }),
        step ("MOVE", "RIGHT-CLICK AN ECHO AND GIVE IT A MOVE. SWEEP, SWELL, WANDER OR KICK.", { "scene:object-menu" }),
        step ("WEAR", "HOW WORN THE MACHINE IS. EVERY TYPE WEARS AND BREAKS UP IN ITS OWN WAY.", { "part:wheel" }),
        step ("CLOCK", "1X TO 8X. EVERY STEP SLOWS THE CLOCK, DARKER AND GRITTIER.", { "part:slider" }),
        step ("FREEZE",
              "HOLD WHAT YOU HEAR AND KEEP PLAYING WITH THE ECHOES. RIGHT-CLICK AND HOLD FREEZE TO ADD A NEW LAYER.",
              { "part:eq" }),
        step ("DRIVE, DUCK, MIX",
              "DRIVE PUSHES EVERY ECHO HARDER, EACH TYPE ITS OWN WAY. DUCK DIPS THE ECHOES WHILE YOU PLAY. MIX BLENDS "
              "THEM WITH YOUR SOUND.",
              { "part:out", "icon:1", "part:mix" }),
    };

    return d;
}

std::unique_ptr<MachineProcessor> createMachineProcessor()
{
    // The definition is built anew for each processor.
    return std::make_unique<MachineProcessor> (buildMachineDefinition());
}
} // namespace kesh

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // release passes ownership of the new processor to the caller of this entry point.
    return kesh::createMachineProcessor().release();
}
