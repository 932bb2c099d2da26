#include "TempFolders.h"

#include "resources/FactoryMissions.h"

#include "machine/EchoMachineDefinition.h"
#include "machine/MachineProcessor.h"
#include "machine/PlatformFolders.h"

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
// Global type ("source") and a ball's own type ("type1".."type8", 0 = follow "source").
enum SourceType
{
    sTape = 0,
    sSplice = 1,
    sClock = 2,
    sShimmer = 3
};
enum BallType
{
    global = 0,
    tape = 1,
    splice = 2,
    clock = 3,
    shimmer = 4
};

struct Echo
{
    int ball; // 1..8
    double x;
    double level;
    int type;
};

struct MoveRecord
{
    int z, move, rate, depth;
};

struct MoveChange
{
    int ball;         // 1..8
    const char* part; // "movedepth", "moverate", "movenote"
    double value;
};

struct MissionCase
{
    const char* name;
    int source;
    int clockx;
    double wear, echodrive, mix;
    int respawn;
    std::vector<Echo> echoes;
    std::vector<MoveRecord> moves;
    std::vector<MoveChange> moveChanges;
    std::vector<std::pair<const char*, double>> other;
    bool noCollide, noFreezeAdd, noOn, noMoves;
    bool doubleQuoted;
    double limit; // "autolevel" and "limit"
};

const std::vector<Echo> moodyEchoes = { { 1, 0.24, 0.36, tape },   { 2, 0.07, 0.07, splice }, { 3, 0.07, 0.67, tape },
                                        { 4, 0.36, 0.16, splice }, { 5, 0.49, 0.22, tape },   { 6, 0.00, 0.44, clock },
                                        { 7, 0.61, 0.02, shimmer } };
const std::vector<Echo> tapespaceEchoes = { { 1, 0.30, 0.48, global }, { 2, 0.10, 0.57, global },
                                            { 3, 0.49, 0.49, global }, { 4, 0.10, 0.20, tape },
                                            { 5, 0.10, 0.41, tape },   { 6, 0.10, 0.81, tape },
                                            { 7, 0.03, 0.54, global }, { 8, 0.18, 0.99, global } };

const std::vector<MissionCase>& missionTable()
{
    static const std::vector<MissionCase> table = {
        { "DARK BBD",
          sClock,
          2,
          1.65,
          14.76,
          33.8,
          1,
          { { 1, 0.23, -0.37, global }, { 2, 0.31, 0.52, global }, { 3, 0.09, 0.31, global } },
          {},
          {},
          {},
          false,
          false,
          true,
          true,
          true,
          1.0 },
        { "MOODY", sClock, 0, 0.78, 11.96, 45.1, 1, moodyEchoes, {}, {}, {}, false, false, true, true, true, 1.0 },
        { "HAZE",
          sClock,
          2,
          1.00,
          9.00,
          50.0,
          1,
          { { 1, 0.00, 0.40, clock }, { 2, 0.23, 0.52, clock }, { 3, 0.12, 0.24, tape } },
          { { 0, 2, 2, 1 }, { 1, 2, 2, 1 }, { 2, 1, 4, 1 } },
          { { 2, "movedepth", 55.7 },
            { 2, "moverate", 0.67 },
            { 2, "movenote", 8 },
            { 3, "movedepth", 8.4 },
            { 3, "movenote", 1 } },
          {},
          false,
          false,
          false,
          false,
          true,
          1.0 },
        { "SLAPAWAY",
          sTape,
          1,
          1.00,
          9.00,
          36.9,
          1,
          { { 2, 0.10, 0.51, global }, { 4, 0.22, 0.35, tape } },
          { { 1, 2, 2, 1 }, { 3, 2, 2, 1 } },
          { { 2, "movedepth", 100 }, { 2, "movenote", 9 }, { 4, "movedepth", 100 }, { 4, "movenote", 10 } },
          { { "doppler", 1.0 } },
          false,
          false,
          false,
          false,
          true,
          0.0 },
        { "TAPESPACE",
          sTape,
          0,
          1.73,
          9.00,
          49.0,
          0,
          tapespaceEchoes,
          {},
          {},
          {},
          false,
          false,
          true,
          true,
          true,
          1.0 },
        { "SHIMMY",
          sShimmer,
          2,
          0.18,
          9.00,
          40.7,
          1,
          { { 1, 0.23, 0.37, clock }, { 2, 0.36, 0.05, global }, { 3, 0.11, 0.27, clock } },
          {},
          {},
          {},
          false,
          false,
          true,
          true,
          true,
          1.0 },
        { "DEEGEETAL",
          sSplice,
          0,
          1.86,
          2.94,
          50.0,
          1,
          { { 1, 0.23, -0.71, tape }, { 4, 0.11, -0.42, global } },
          {},
          { { 2, "movedepth", 22.9 },
            { 2, "moverate", 0.67 },
            { 3, "movedepth", 8.4 },
            { 3, "movenote", 1 },
            { 4, "movedepth", 6.5 },
            { 4, "movenote", 13 } },
          {},
          false,
          false,
          false,
          false,
          true,
          1.0 },
        { "GUITAR SLAP",
          sTape,
          0,
          1.71,
          9.00,
          35.6,
          1,
          { { 1, 0.36, 0.45, global }, { 2, 0.15, 0.28, global } },
          {},
          {},
          {},
          true,
          false,
          true,
          true,
          false,
          1.0 },
        { "DRUMSLAP",
          sClock,
          1,
          1.30,
          13.57,
          17.8,
          1,
          { { 2, 0.10, 0.51, global }, { 4, 0.18, 0.18, clock } },
          {},
          {},
          { { "duck", 0.60 }, { "doppler", 1.0 } },
          true,
          false,
          true,
          true,
          false,
          0.0 },
        { "TAPE SEND",
          sTape,
          0,
          1.00,
          9.00,
          100.0,
          0,
          { { 1, 0.36, 0.45, global }, { 2, 0.56, 0.35, global } },
          {},
          {},
          {},
          true,
          true,
          true,
          true,
          false,
          1.0 },
        { "MOODY DRIFT",
          sClock,
          0,
          0.78,
          11.96,
          45.1,
          1,
          moodyEchoes,
          { { 0, 3, 5, 1 }, { 2, 3, 5, 1 } },
          { { 1, "movedepth", 40 }, { 1, "movenote", 4 }, { 3, "movedepth", 40 }, { 3, "movenote", 4 } },
          {},
          false,
          false,
          true,
          false,
          false,
          1.0 },
        { "TAPE BEND",
          sTape,
          0,
          1.73,
          9.00,
          49.0,
          0,
          tapespaceEchoes,
          { { 0, 1, 4, 0 } },
          { { 1, "movedepth", 25 } },
          {},
          false,
          false,
          true,
          false,
          false,
          1.0 },
        { "CLOCKGRIT",
          sClock,
          1,
          2.00,
          12.19,
          50.2,
          0,
          { { 1, 0.00, 0.59, clock }, { 2, 0.00, 0.31, clock }, { 3, 0.00, 0.10, clock }, { 7, 0.22, 0.02, clock } },
          {},
          {},
          {},
          false,
          false,
          true,
          true,
          true,
          1.0 },
        { "EXTREME COLOR VARIETY",
          sSplice,
          0,
          1.84,
          18.00,
          51.2,
          0,
          { { 1, 0.36, 0.31, tape },
            { 2, 0.36, 0.58, tape },
            { 3, 0.69, 0.18, splice },
            { 4, 0.30, 0.13, shimmer },
            { 5, 0.42, 0.58, global },
            { 6, 0.27, 0.56, tape },
            { 7, 0.49, 0.71, tape },
            { 8, 0.10, 0.21, splice } },
          {},
          {},
          {},
          true,
          true,
          true,
          true,
          false,
          1.0 },
    };
    return table;
}

juce::String ballId (int ball, const char* part)
{
    return "z" + juce::String (ball) + "_" + part;
}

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

    /** What every parameter of the mission should hold, by id. */
    static std::map<juce::String, double> expectedValues (const MissionCase& m)
    {
        std::map<juce::String, double> v;
        for (const auto& [id, p] : parameters)
            v[id] = defaultPlain (id);

        // Balls the mission does not place sit in the middle, narrow and silent.
        for (int ball = 1; ball <= 8; ++ball)
        {
            v[ballId (ball, "focus")] = 0.5;
            v[ballId (ball, "width")] = 0.12;
            v[ballId (ball, "db")] = 0.0;
        }
        const std::pair<const char*, double> shared[] = {
            { "feedback", 0.5 }, { "friction", 1 }, { "blowup", 1 },   { "songlock", 0 }, { "freeze", 0 },
            { "autofreeze", 1 }, { "panmode", 0 },  { "dubthrow", 0 }, { "output", 0 },   { "collide", 2 },
        };
        for (const auto& [id, value] : shared)
            v[id] = value;

        v["source"] = m.source;
        v["clockx"] = m.clockx;
        v["wear"] = m.wear;
        v["echodrive"] = m.echodrive;
        v["mix"] = m.mix;
        v["respawn"] = m.respawn;
        for (const auto& e : m.echoes)
        {
            v[ballId (e.ball, "focus")] = e.x;
            v[ballId (e.ball, "db")] = e.level;
            v[ballId (e.ball, "width")] = 1.0;
            v["type" + juce::String (e.ball)] = e.type;
        }
        for (const auto& c : m.moveChanges)
            v[ballId (c.ball, c.part)] = c.value;
        for (const auto& [id, value] : m.other)
            v[id] = value;
        return v;
    }

    static bool leftOut (const MissionCase& m, const juce::String& id)
    {
        return (m.noCollide && id == "collide") || (m.noFreezeAdd && id == "freezeadd")
            || (m.noOn && id.startsWithChar ('z') && id.endsWith ("_on")) || (m.noMoves && isMoveId (id));
    }

    static inline test::TempFolders* folders = nullptr;
    static inline MachineProcessor* processor = nullptr;
    static inline std::map<juce::String, juce::RangedAudioParameter*> parameters;
    static inline std::map<juce::String, int> order;
};

const std::set<juce::String> legacyIds = { "drive", "autolevel", "limit" };
} // namespace

TEST_F (FactoryMissionsTest, BankHasTheFourteenMissionsInProgramOrder)
{
    const auto bank = hallwickFactoryMissions();
    ASSERT_EQ (bank.size(), missionTable().size());
    for (size_t i = 0; i < bank.size(); ++i)
    {
        ASSERT_NE (bank[i].name, nullptr);
        ASSERT_NE (bank[i].xml, nullptr);
        EXPECT_STREQ (bank[i].name, missionTable()[i].name);
    }
    ASSERT_EQ (parameters.size(), 101u) << "the echo machine's host parameters";
}

TEST_F (FactoryMissionsTest, EveryTextIsAMissionDocumentOfItsName)
{
    const auto bank = hallwickFactoryMissions();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& m = missionTable()[i];
        SCOPED_TRACE (m.name);
        const juce::String text = juce::String::fromUTF8 (bank[i].xml);

        const char* declaration = m.doubleQuoted ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                                                 : "<?xml version='1.0' encoding='UTF-8'?>";
        EXPECT_TRUE (text.startsWith (declaration));

        const auto root = juce::XmlDocument::parse (text);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getTagName(), "VELDMACHINEMISSION");
        EXPECT_EQ (root->getStringAttribute ("name"), m.name);
        EXPECT_EQ (root->getStringAttribute ("machine"), "Hallwick");
    }
}

TEST_F (FactoryMissionsTest, ParameterEntriesAreTheMachinesInParameterOrder)
{
    const auto bank = hallwickFactoryMissions();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& m = missionTable()[i];
        SCOPED_TRACE (m.name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (bank[i].xml));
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

        // Exactly the mission parameters, less the groups this mission leaves out.
        for (const auto& [id, index] : order)
        {
            const bool expected = id != "bypass" && id != "mixlock" && ! leftOut (m, id);
            EXPECT_EQ (seen.count (id) == 1, expected) << id;
        }
    }
}

TEST_F (FactoryMissionsTest, ValuesMatchTheMissionTable)
{
    const auto bank = hallwickFactoryMissions();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& m = missionTable()[i];
        SCOPED_TRACE (m.name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (bank[i].xml));
        ASSERT_NE (root, nullptr);
        const auto expected = expectedValues (m);

        std::map<juce::String, double> found;
        for (auto* p : root->getChildWithTagNameIterator ("P"))
            found[p->getStringAttribute ("id")] = p->getDoubleAttribute ("v");

        for (const auto& [id, value] : found)
        {
            if (legacyIds.count (id) != 0)
                continue;
            EXPECT_NEAR (value, expected.at (id), 0.005) << id;
        }

        EXPECT_NEAR (found["drive"], 12.0000019, 1e-9);
        EXPECT_EQ (found["autolevel"], m.limit);
        EXPECT_EQ (found["limit"], m.limit);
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

TEST_F (FactoryMissionsTest, MoveRecordsMatchTheTable)
{
    const auto bank = hallwickFactoryMissions();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& m = missionTable()[i];
        SCOPED_TRACE (m.name);
        const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (bank[i].xml));
        ASSERT_NE (root, nullptr);

        std::vector<MoveRecord> records;
        for (auto* e : root->getChildWithTagNameIterator ("M"))
            records.push_back ({ e->getIntAttribute ("z", -1), e->getIntAttribute ("move", -1),
                                 e->getIntAttribute ("rate", -1), e->getIntAttribute ("depth", -1) });

        ASSERT_EQ (records.size(), m.moves.size());
        for (size_t k = 0; k < records.size(); ++k)
        {
            EXPECT_EQ (records[k].z, m.moves[k].z) << k;
            EXPECT_EQ (records[k].move, m.moves[k].move) << k;
            EXPECT_EQ (records[k].rate, m.moves[k].rate) << k;
            EXPECT_EQ (records[k].depth, m.moves[k].depth) << k;
        }
    }
}

TEST_F (FactoryMissionsTest, EveryProgramLoadsToItsTableValues)
{
    auto machine = createMachineProcessor();
    ASSERT_EQ (machine->getNumPrograms(), (int) missionTable().size() + 1);

    for (size_t i = 0; i < missionTable().size(); ++i)
    {
        const auto& m = missionTable()[i];
        SCOPED_TRACE (m.name);
        machine->setCurrentProgram ((int) i + 1);
        EXPECT_EQ (machine->getCurrentProgram(), (int) i + 1);
        EXPECT_EQ (machine->getProgramName ((int) i + 1), m.name);
        EXPECT_EQ (machine->getUndoHistory().getUndoName(), "MISSION");

        // Parameters a text leaves out come back to their defaults.
        auto expected = expectedValues (m);
        for (const auto& [id, value] : expected)
            if (leftOut (m, id))
                expected[id] = defaultPlain (id);

        for (auto* p : machine->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || ranged->paramID == "bypass" || ranged->paramID == "mixlock")
                continue;
            EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), expected.at (ranged->paramID), 0.005)
                << ranged->paramID;
        }
    }
}
