#include "TempFolders.h"

#include "resources/FactoryMissions.h"

#include "machine/MachineProcessor.h"
#include "machine/PlatformFolders.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kesh;

namespace
{
bool isMoveId (const juce::String& id)
{
    return id.startsWithChar ('z') && id.contains ("_move");
}

/** Hallwick's processor, its parameters by id and their order. */
class FactoryMissionsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folders = new test::TempFolders(); // missions loaded here never touch the user's own folders
        processor = createMachineProcessor().release();
        int index = 0;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                parameters[ranged->paramID] = ranged;
                order[ranged->paramID] = index++;
            }
    }

    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
        parameters.clear();
        order.clear();
        delete folders;
        folders = nullptr;
    }

    static float defaultPlain (const juce::String& id)
    {
        auto* p = parameters.at (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    /** The groups of mission parameters that a text may leave out (they come back to their defaults). */
    static bool mayBeLeftOut (const juce::String& id)
    {
        return id == "collide" || id == "freezeadd" || (id.startsWithChar ('z') && id.endsWith ("_on"))
            || isMoveId (id);
    }

    /** The "v" of every P entry of a mission text, by id. */
    static std::map<juce::String, double> textValues (const juce::XmlElement& root)
    {
        std::map<juce::String, double> values;
        for (auto* p : root.getChildWithTagNameIterator ("P"))
            values[p->getStringAttribute ("id")] = p->getDoubleAttribute ("v");
        return values;
    }

    static inline test::TempFolders* folders = nullptr;
    static inline MachineProcessor* processor = nullptr;
    static inline std::map<juce::String, juce::RangedAudioParameter*> parameters;
    static inline std::map<juce::String, int> order;
};

const std::set<juce::String> legacyIds = { "drive", "autolevel", "limit" };
} // namespace

// The values of the texts are the generator's (tools/make_factory_missions.py): the generated-files check
// keeps resources/FactoryMissions.cpp equal to what it writes. These tests hold what the machine needs of
// any text: a well-formed mission document of its name, the machine's parameters in order with legal
// values, move records the loader takes as they are, and programs that load to the text's values.

TEST_F (FactoryMissionsTest, BankHasTheFourteenMissionsInProgramOrder)
{
    const auto bank = hallwickFactoryMissions();
    ASSERT_EQ (bank.size(), 14u);
    std::set<std::string> names;
    for (const auto& mission : bank)
    {
        ASSERT_NE (mission.name, nullptr);
        ASSERT_NE (mission.xml, nullptr);
        EXPECT_TRUE (names.insert (mission.name).second) << "repeated " << mission.name;
    }
    ASSERT_EQ (parameters.size(), 101u) << "the echo machine's host parameters";
}

TEST_F (FactoryMissionsTest, EveryTextIsAMissionDocumentOfItsName)
{
    for (const auto& mission : hallwickFactoryMissions())
    {
        SCOPED_TRACE (mission.name);
        const juce::String text = juce::String::fromUTF8 (mission.xml);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n")
                     || text.startsWith ("<?xml version='1.0' encoding='UTF-8'?>"));

        const auto root = juce::XmlDocument::parse (text);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getTagName(), "VELDMACHINEMISSION");
        EXPECT_EQ (root->getStringAttribute ("name"), mission.name);
        EXPECT_EQ (root->getStringAttribute ("machine"), "Hallwick");
    }
}

TEST_F (FactoryMissionsTest, ParameterEntriesAreTheMachinesInParameterOrder)
{
    for (const auto& mission : hallwickFactoryMissions())
    {
        SCOPED_TRACE (mission.name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (mission.xml));
        ASSERT_NE (root, nullptr);

        std::set<juce::String> seen;
        int lastIndex = -1;
        bool movesStarted = false;
        for (auto* child : root->getChildIterator())
        {
            if (child->hasTagName ("M"))
            {
                movesStarted = true;
                continue;
            }
            ASSERT_TRUE (child->hasTagName ("P")) << child->getTagName();
            EXPECT_FALSE (movesStarted) << "every P comes before the M records";

            const auto id = child->getStringAttribute ("id");
            EXPECT_TRUE (seen.insert (id).second) << "repeated " << id;
            ASSERT_TRUE (child->hasAttribute ("v")) << id;
            if (legacyIds.count (id) != 0)
                continue;

            ASSERT_EQ (parameters.count (id), 1u) << "no parameter " << id;
            EXPECT_NE (id, "bypass");
            EXPECT_NE (id, "mixlock");
            EXPECT_GT (order.at (id), lastIndex) << id << " out of parameter order";
            lastIndex = order.at (id);

            // The value is a legal one of the parameter: within range and already snapped.
            const auto* p = parameters.at (id);
            const double v = child->getDoubleAttribute ("v");
            const auto range = p->getNormalisableRange();
            EXPECT_GE (v, range.start) << id;
            EXPECT_LE (v, range.end) << id;
            EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 ((float) v)), v, 1e-4 * (range.end - range.start)) << id;
            if (id.endsWith ("_movenote"))
            {
                EXPECT_FALSE (child->getStringAttribute ("v").containsChar ('.')) << id << " is written as an integer";
            }
        }

        for (const auto* legacy : { "drive", "autolevel", "limit" })
            EXPECT_EQ (seen.count (legacy), 1u) << legacy;

        // Every mission parameter is there, but for the groups that a text may leave out.
        for (const auto& [id, index] : order)
        {
            if (id != "bypass" && id != "mixlock" && ! mayBeLeftOut (id))
            {
                EXPECT_EQ (seen.count (id), 1u) << id;
            }
        }
    }
}

TEST_F (FactoryMissionsTest, RespawnIsOffOnlyInTheTapeAndGritMissions)
{
    const std::set<std::string> respawnOff = { "TAPESPACE", "TAPE SEND", "TAPE BEND", "CLOCKGRIT",
                                               "EXTREME COLOR VARIETY" };
    for (const auto& mission : hallwickFactoryMissions())
    {
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (mission.xml));
        ASSERT_NE (root, nullptr);
        auto* respawn = root->getChildByAttribute ("id", "respawn");
        ASSERT_NE (respawn, nullptr) << mission.name;
        EXPECT_EQ (respawn->getDoubleAttribute ("v"), respawnOff.count (mission.name) != 0 ? 0.0 : 1.0) << mission.name;
    }
}

TEST_F (FactoryMissionsTest, MoveRecordsHoldOnlyValuesTheLoaderTakesAsTheyAre)
{
    // The loader limits a record to ball 0..7, move 0..4, length 0..7 and amount 0..2; a factory text stays
    // inside, with a move of 1 or more (0 gives no move at all), and at most one record per ball.
    for (const auto& mission : hallwickFactoryMissions())
    {
        SCOPED_TRACE (mission.name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (mission.xml));
        ASSERT_NE (root, nullptr);
        std::set<int> balls;
        for (auto* e : root->getChildWithTagNameIterator ("M"))
        {
            const int z = e->getIntAttribute ("z", -1);
            EXPECT_TRUE (z >= 0 && z <= 7) << z;
            EXPECT_TRUE (balls.insert (z).second) << "two records for ball " << z;
            const int move = e->getIntAttribute ("move", -1), rate = e->getIntAttribute ("rate", -1),
                      depth = e->getIntAttribute ("depth", -1);
            EXPECT_TRUE (move >= 1 && move <= 4) << move;
            EXPECT_TRUE (rate >= 0 && rate <= 7) << rate;
            EXPECT_TRUE (depth >= 0 && depth <= 2) << depth;
        }
    }
}

TEST_F (FactoryMissionsTest, EveryProgramLoadsToItsTextValues)
{
    const auto bank = hallwickFactoryMissions();
    auto machine = createMachineProcessor();
    ASSERT_EQ (machine->getNumPrograms(), (int) bank.size() + 1);

    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (bank[i].xml));
        ASSERT_NE (root, nullptr);
        const auto text = textValues (*root);

        machine->setCurrentProgram ((int) i + 1);
        EXPECT_EQ (machine->getCurrentProgram(), (int) i + 1);
        EXPECT_EQ (machine->getProgramName ((int) i + 1), bank[i].name);
        EXPECT_EQ (machine->getUndoHistory().getUndoName(), "MISSION");

        // What the text gives, and for the parameters it leaves out their defaults.
        for (auto* p : machine->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || ranged->paramID == "bypass" || ranged->paramID == "mixlock")
                continue;
            const auto given = text.find (ranged->paramID);
            const double expected = given != text.end() ? given->second : defaultPlain (ranged->paramID);
            EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), expected, 0.005) << ranged->paramID;
        }
    }
}
