/*
 * Checks that a MachineProcessor's saved state holds up across a round trip and against damage.
 * State goes out through getStateInformation into JUCE's binary-wrapped XML and comes back through
 * setStateInformation. The tests edit that XML (parameter children keyed by id, plus attributes
 * for mission, reference, motion and engine text) to feed the processor foreign, partial, legacy
 * or random input. Motion gestures are posted first and only take effect once blocks are
 * processed. That is why some tests run blocks before they read the state.
 */
#include "ParameterAccess.h"
#include "TempFolders.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/core/MotionText.h"
#include "machine/core/SyncDivision.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

using namespace kesh;

namespace
{
// Clears the buffer before every block, so the processor only ever receives silence; its own
// output from the last block never feeds back in.
void runBlocks (MachineProcessor& p, int blocks, int size = 512)
{
    juce::AudioBuffer<float> buffer (2, size);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// Decodes the processor's real binary state. getXmlFromBinary returns null if the block is not in
// that wrapper, which the fuzz test relies on to notice broken output.
std::unique_ptr<juce::XmlElement> stateXml (MachineProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock stateOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Wraps the XML in the same binary format the host would pass, so each restore goes through
// setStateInformation's real parsing path.
void restore (MachineProcessor& p, const juce::XmlElement& xml)
{
    const auto block = stateOf (xml);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void throwBall (MachineProcessor& p, int object)
{
    MotionEvent e;
    e.type = MotionEvent::throwObject;
    e.object = object;
    e.x = 0.4;
    e.level = 0.5;
    e.vx = 0.3;
    e.vy = -0.2;
    // Only queues the gesture. An object becomes driven once blocks are processed, as the checks
    // after runBlocks show.
    p.postMotionEvent (e);
}
} // namespace

TEST (PluginState, RoundTripOfParametersMissionAndMotion)
{
    test::TempFolders folders;
    auto first = createMachineProcessor();
    first->prepareToPlay (48000.0, 512);
    setPlain (*first, "mix", 12.5f);
    setPlain (*first, "z3_db", -0.4f);
    setPlain (*first, "z3_movenote", 9.0f);
    // The saved state keeps both the file name and a shorter display name, as the attribute checks
    // below expect.
    ASSERT_TRUE (first->saveMission ("Long Room Sketch"));
    throwBall (*first, 0);
    runBlocks (*first, 20);

    const auto saved = stateXml (*first);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("machine"), "Hallwick");
    EXPECT_EQ (saved->getStringAttribute ("mission"), "LONG ROOM");
    EXPECT_EQ (saved->getStringAttribute ("missionFile"), "Long Room Sketch");
    EXPECT_FALSE (saved->hasAttribute ("missionFactory"));
    ASSERT_TRUE (saved->hasAttribute ("motion"));
    EXPECT_TRUE (saved->hasAttribute ("missionRef"));
    // Each parameter child stores its plain value as text, so 9.0f is written as "9".
    EXPECT_EQ (saved->getChildByAttribute ("id", "z3_movenote")->getStringAttribute ("value"), "9");

    auto second = createMachineProcessor();
    restore (*second, *saved);
    // z1_focus is never set, so this also checks that untouched parameters come back unchanged,
    // within 1e-5.
    for (auto* id : { "mix", "z3_db", "z3_movenote", "z1_focus" })
        EXPECT_NEAR (plain (*second, id), plain (*first, id), 1.0e-5) << id;
    EXPECT_EQ (second->getMissionName(), "Long Room Sketch");
    EXPECT_EQ (second->getMissionDisplayName(), "LONG ROOM");

    // Saving right after the restore, before any block ran, gives the same state back.
    const auto again = stateXml (*second);
    for (auto* attribute : { "machine", "mission", "missionFile", "missionRef", "motion" })
        EXPECT_EQ (again->getStringAttribute (attribute), saved->getStringAttribute (attribute)) << attribute;
    // Both motion texts are parsed and written again before they are compared. Object 0 must still
    // be driven after the round trip.
    MotionModel a, b;
    ASSERT_TRUE (parseMotionText (saved->getStringAttribute ("motion").toStdString(), a));
    ASSERT_TRUE (parseMotionText (again->getStringAttribute ("motion").toStdString(), b));
    EXPECT_TRUE (a.objects[0].driven);
    EXPECT_EQ (writeMotionText (a), writeMotionText (b));
}

TEST (PluginState, BadStatesChangeNothing)
{
    auto p = createMachineProcessor();
    setPlain (*p, "mix", 20.0f);
    const auto good = stateXml (*p);

    // The root tag is not this machine's, so the whole element is ignored, even though its mix
    // attribute looks valid.
    juce::XmlElement foreign ("SomethingElse");
    foreign.setAttribute ("mix", "99");
    restore (*p, foreign);
    EXPECT_NEAR (plain (*p, "mix"), 20.0f, 1.0e-4);

    // A header-like prefix followed by non-XML bytes, then the same data cut to four bytes, then
    // no data at all. None of these may change the parameters.
    const char garbage[] = "VC2!\xff\xff\xff\xff not xml";
    p->setStateInformation (garbage, (int) sizeof (garbage));
    p->setStateInformation (garbage, 4);
    p->setStateInformation (nullptr, 0);
    EXPECT_NEAR (plain (*p, "mix"), 20.0f, 1.0e-4);

    // Values that are out of range or not numbers become defaults; missing ones too.
    auto hostile = std::make_unique<juce::XmlElement> (*good);
    hostile->getChildByAttribute ("id", "mix")->setAttribute ("value", "nan");
    hostile->getChildByAttribute ("id", "z1_focus")->setAttribute ("value", "7");
    hostile->removeChildElement (hostile->getChildByAttribute ("id", "doppler"), true);
    hostile->setAttribute ("motion", "9 garbage");
    // Doppler is moved off its default first, so the check shows that a missing value resets the
    // parameter rather than leaving the current one.
    setPlain (*p, "doppler", 0.1f);
    restore (*p, *hostile);
    EXPECT_NEAR (plain (*p, "mix"), 50.0f, 1.0e-4);
    EXPECT_NEAR (plain (*p, "z1_focus"), p->getDefinition().initialObjects[0].x, 1.0e-5);
    EXPECT_NEAR (plain (*p, "doppler"), 0.7f, 1.0e-5);
}

TEST (PluginState, MissionReferenceAndLegacyMoves)
{
    auto p = createMachineProcessor();
    auto xml = stateXml (*p);
    xml->setAttribute ("mission", "OLD ONE");
    juce::String reference;
    for (int i = 0; i < 100; ++i) // one number too many: the reference parameters are 99
        reference << "0.5 ";
    xml->setAttribute ("missionRef", reference);
    xml->setAttribute ("missionMoves", "1 2 3"); // not 24 numbers: no captured moves

    // A state from before the move parameters: the motion's preset move stands for them.
    for (int i = 0; i < 8; ++i)
        for (auto* name : { "movedepth", "moverate", "movesync", "movenote" })
            xml->removeChildElement (xml->getChildByAttribute ("id", objectParamId (i, name)), true);
    // Only object 2 (its parameters carry the z3 prefix) is driven, with a preset move. The
    // restore is expected to derive z3's move depth 25, rate 0.4, sync off and note nearest
    // division 5 from it. Undriven z1 gets depth 50 and note nearest division 4.
    MotionModel model;
    initMotionModel (model);
    model.objects[2].driven = true;
    model.objects[2].x = 0.3;
    model.objects[2].level = 0.5;
    model.objects[2].moveKind = 1;
    model.objects[2].moveLength = 7;
    model.objects[2].moveAmount = 0;
    xml->setAttribute ("motion", juce::String (writeMotionText (model)));

    auto q = createMachineProcessor();
    restore (*q, *xml);
    EXPECT_EQ (q->getMissionDisplayName(), "OLD ONE");
    EXPECT_FALSE (q->isMissionModified()); // the reference is the current values
    EXPECT_NEAR (plain (*q, "z3_movedepth"), 25.0f, 1.0e-4);
    EXPECT_NEAR (plain (*q, "z3_moverate"), 0.4f, 1.0e-4);
    EXPECT_EQ (plain (*q, "z3_movesync"), 0.0f);
    EXPECT_EQ ((int) plain (*q, "z3_movenote"), nearestSyncDivision (5.0));
    EXPECT_NEAR (plain (*q, "z1_movedepth"), 50.0f, 1.0e-4);
    EXPECT_EQ ((int) plain (*q, "z1_movenote"), nearestSyncDivision (4.0));

    // The reference taken on restore follows the current values, so any later change such as
    // feedback 0.9 counts as a modification.
    setPlain (*q, "feedback", 0.9f);
    EXPECT_TRUE (q->isMissionModified());
}

TEST (PluginState, NoDrivenObjectMeansNoMotionText)
{
    auto p = createMachineProcessor();
    auto xml = stateXml (*p);
    EXPECT_FALSE (xml->hasAttribute ("motion"));

    MotionModel model;
    initMotionModel (model);
    model.friction = 2; // not driven: nothing worth storing
    xml->setAttribute ("motion", juce::String (writeMotionText (model)));
    // The restore accepts this motion text, yet the next save still omits the motion attribute.
    restore (*p, *xml);
    EXPECT_FALSE (stateXml (*p)->hasAttribute ("motion"));
}

// A throw queued before a restore must not reach the restored state. After four blocks, object 1
// is still not driven and its published flags stay 0.
TEST (PluginState, ARestoreDiscardsQueuedGestures)
{
    auto p = createMachineProcessor();
    p->prepareToPlay (48000.0, 512);
    const auto empty = stateXml (*p);
    throwBall (*p, 1);
    restore (*p, *empty);
    runBlocks (*p, 4);
    EXPECT_FALSE (stateXml (*p)->hasAttribute ("motion"));
    EXPECT_EQ (p->getMotion().published().objects[1].flags.load(), 0);
}

// Fuzzes the binary state 3000 times with a fixed seed, so any failing round can be reproduced.
TEST (PluginState, RandomDamageNeverBreaksTheState)
{
    auto p = createMachineProcessor();
    p->prepareToPlay (48000.0, 256);
    throwBall (*p, 0);
    runBlocks (*p, 4, 256);
    auto withMission = stateXml (*p);
    withMission->setAttribute ("mission", "FUZZ");
    withMission->setAttribute ("missionFile", "Fuzz Source");
    withMission->setAttribute ("missionRef", "0.5 0.25");
    // Six repeats of "1 2 3 " give the 24 numbers the move capture takes. The reference holds only
    // 2 numbers, so the state mixes valid and invalid mission data before any damage.
    withMission->setAttribute ("missionMoves", juce::String::repeatedString ("1 2 3 ", 8));
    const auto real = stateOf (*withMission);

    juce::Random random (20261216);
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock damaged (real);
        const int edits = 1 + random.nextInt (8);
        for (int e = 0; e < edits; ++e)
        {
            // Fetched per edit: truncating may move the block.
            auto* bytes = static_cast<uint8_t*> (damaged.getData());
            const int at = random.nextInt ((int) damaged.getSize());
            // Each edit overwrites a byte at random, overwrites it with a character common in
            // numbers and XML, truncates the block at that point, or flips one bit.
            switch (random.nextInt (4))
            {
                case 0: bytes[at] = (uint8_t) random.nextInt (256); break;
                case 1: bytes[at] = (uint8_t) "0123456789.-e \"<>=/"[random.nextInt (19)]; break;
                case 2: damaged.setSize ((size_t) at); break; // truncated
                default: bytes[at] ^= (uint8_t) (1 << random.nextInt (8)); break;
            }
            // Once truncation empties the block, no index is left to pick, so the edits stop.
            if (damaged.getSize() == 0)
                break;
        }
        p->setStateInformation (damaged.getData(), (int) damaged.getSize());
        // Every 16th round processes one block, so restored state also goes through the audio path
        // before it is saved again.
        if (round % 16 == 0)
            runBlocks (*p, 1, 256);

        // Whatever it read, what it writes is a valid state of this machine.
        juce::MemoryBlock after;
        p->getStateInformation (after);
        auto xml = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
        ASSERT_NE (xml, nullptr) << round;
        // Whatever was restored, every normalized parameter value must be finite and within 0 to
        // 1.
        for (auto* param : p->getParameters())
            ASSERT_TRUE (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f)
                << round;
    }
}

TEST (PluginState, EngineTextIsBoundedAndOptional)
{
    // Builds a processor around the minimal definition, so getEngine returns a TestEngine whose
    // recorded calls can be checked.
    auto make = [] {
        auto d = test::minimalDefinition();
        return std::make_unique<MachineProcessor> (std::move (d));
    };
    auto engineOf = [] (MachineProcessor& p) -> test::TestEngine& {
        return dynamic_cast<test::TestEngine&> (p.getEngine());
    };

    // The engine's text travels with the state and comes back to it byte for byte.
    auto first = make();
    engineOf (*first).stateText = "tape 3; wear 0.25";
    const auto saved = stateXml (*first);
    EXPECT_EQ (saved->getStringAttribute ("engine"), "tape 3; wear 0.25");
    auto second = make();
    restore (*second, *saved);
    EXPECT_EQ (engineOf (*second).readStateCount, 1);
    EXPECT_EQ (engineOf (*second).textRead, "tape 3; wear 0.25");

    // It is offered 4,096 bytes to write, and never handed more than that to read.
    engineOf (*first).stateText = std::string (5000, 'w');
    // 5000 bytes are offered, but only 4096 are written, the room writeState is given.
    EXPECT_EQ (stateXml (*first)->getStringAttribute ("engine"), juce::String (std::string (4096, 'w')));
    auto huge = stateXml (*first);
    huge->setAttribute ("engine", juce::String::repeatedString ("x", 100000));
    restore (*second, *huge);
    // The 100000-character attribute is cut to 4096 bytes before readState sees it.
    EXPECT_EQ (engineOf (*second).textRead, std::string (4096, 'x'));

    // An engine with nothing to say leaves no attribute, and a state without one leaves the engine alone.
    engineOf (*first).stateText.clear();
    const auto silent = stateXml (*first);
    EXPECT_FALSE (silent->hasAttribute ("engine"));
    // Counting reads shows that a state without an engine attribute never calls readState.
    const int reads = engineOf (*second).readStateCount;
    restore (*second, *silent);
    EXPECT_EQ (engineOf (*second).readStateCount, reads);

    // The echo engine keeps no text of its own, and an overlong one breaks nothing.
    auto echo = createMachineProcessor();
    // Even with an oversized engine attribute restored, the echo engine writes none back.
    auto xml = stateXml (*echo);
    xml->setAttribute ("engine", juce::String::repeatedString ("x", 100000));
    restore (*echo, *xml);
    EXPECT_FALSE (stateXml (*echo)->hasAttribute ("engine"));
}
