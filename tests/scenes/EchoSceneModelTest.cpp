// The echo scene's model: its tempo divisions and the field's snap positions made from them, the flip
// mode names, the scene's random numbers and what a freshly built scene holds.

#include "EchoSceneFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

TEST (EchoDivisions, TheTwentyTwoDivisionsInOrderAndTheirSnapPositions)
{
    const struct
    {
        const char* label;
        double beats;
    } expected[] = {
        { "1/32", 1.0 / 8.0 }, { "1/16T", 1.0 / 6.0 },    { "1/32D", 3.0 / 16.0 },
        { "1/16", 1.0 / 4.0 }, { "1/8T", 1.0 / 3.0 },     { "1/16D", 3.0 / 8.0 },
        { "1/8", 1.0 / 2.0 },  { "1/4T", 2.0 / 3.0 },     { "1/8D", 3.0 / 4.0 },
        { "1/4", 1.0 },        { "1/2T", 4.0 / 3.0 },     { "1/4D", 3.0 / 2.0 },
        { "1/2", 2.0 },        { "1 BART", 8.0 / 3.0 },   { "1/2D", 3.0 },
        { "1 BAR", 4.0 },      { "2 BARST", 16.0 / 3.0 }, { "1 BARD", 6.0 },
        { "2 BARS", 8.0 },     { "4 BARST", 32.0 / 3.0 }, { "2 BARSD", 12.0 },
        { "4 BARS", 16.0 },
    };
    const auto& list = echoDivisionList();
    ASSERT_EQ (list.size(), std::size (expected));
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].label, expected[i].label) << i;
        EXPECT_NEAR (list[i].beats, expected[i].beats, 1.0e-12) << i;
    }
    EXPECT_EQ (&echoDivisionList(), &list) << "built once";

    MotionConfig config;
    config.snapCount = 5;
    config.snapMinX = 0.5;
    computeDivisionPositions (config);
    ASSERT_EQ (config.snapCount, 22u);
    EXPECT_EQ (config.snapMinX, 0.1);
    // 1/32 note at the start of the tempo grid, half a beat at 5/14, 16 beats at the right edge.
    EXPECT_NEAR (config.snapPositions[0], 0.1, 1.0e-12);
    EXPECT_NEAR (config.snapPositions[1], 0.15336, 1.0e-5);
    EXPECT_NEAR (config.snapPositions[6], 0.3571428571428572, 1.0e-12);
    EXPECT_NEAR (config.snapPositions[21], 1.0, 1.0e-12);
    for (uint32_t i = 1; i < config.snapCount; ++i)
        EXPECT_LT (config.snapPositions[i - 1], config.snapPositions[i]) << i;
}

TEST (EchoScene, FlipModeNames)
{
    const struct
    {
        int type;
        const char* name;
    } cases[] = { { -5, "REVERSE" }, { -1, "REVERSE" }, { 0, "REVERSE" }, { 1, "DENSE" },
                  { 2, "REVERSE" },  { 3, "FIFTH" },    { 4, "FIFTH" },   { 7, "FIFTH" } };
    for (const auto& c : cases)
        EXPECT_STREQ (flipModeName (c.type), c.name) << c.type;
}

TEST_F (EchoSceneTest, AFreshSceneHasRunOneUpdateAndHoldsItsInitialModel)
{
    // The definition's two starting echoes show at their parameter positions right away.
    EchoScene& s = scene();
    EXPECT_NEAR (s.echoes[0].x, 0.3571428571428572, 1.0e-6);
    EXPECT_NEAR (s.echoes[0].height, 0.45, 1.0e-6);
    EXPECT_NEAR (s.echoes[1].height, 0.35, 1.0e-6);
    EXPECT_EQ (s.echoes[2].height, 0.0);
    EXPECT_TRUE (s.voiceSerialsPrimed);
    // Resting, they were handed to the motion at once, on the window's clock (which starts at 0).
    EXPECT_TRUE (s.followsMotion[0]);
    EXPECT_EQ (s.motionPostTime[0], 0.0);
    EXPECT_EQ (s.motionPostTime[2], -1.0e9);

    for (int k = 0; k < EchoScene::numEchoes; ++k)
    {
        EXPECT_NEAR (s.ringPhase[(size_t) k], 0.3 + 0.79 * k, 1.0e-12);
        EXPECT_EQ (s.hitTime[(size_t) k], -1.0e9);
        EXPECT_EQ (s.respawnIn[(size_t) k], -1.0);
        EXPECT_EQ (s.appearTime[(size_t) k], -1.0);
        EXPECT_EQ (s.demoTarget[(size_t) k], -1);
        EXPECT_FALSE (s.traces[(size_t) k].active);
    }
    for (const auto* layer : { &s.freshLayer, &s.afterglowLayer, &s.iceLayer, &s.colorR, &s.colorG, &s.colorB,
                               &s.frameLayer, &s.overlayLayer })
        EXPECT_EQ (layer->size(), 256u * 184u);
    EXPECT_EQ (s.inputRing.size(), 1024u);
    EXPECT_EQ (s.lastTransientTime, -1.0e9);
    EXPECT_EQ (s.pointerX, -99.0);
    EXPECT_EQ (s.dragIndex, -1);
    EXPECT_EQ (s.getSceneButtons().size(), 4u);
    EXPECT_FALSE (s.hasPauseButton());
    EXPECT_FALSE (s.canFreezeAll());
    EXPECT_EQ (s.getFieldScene(), static_cast<kivu::FieldScene*> (&s));
}

TEST_F (EchoSceneTest, TheRandomSequenceStartsFromItsSeedInEveryScene)
{
    // xorshift (13, 17, 5) from 0x9E3779B9; a draw is the low 24 bits / 2^24.
    const double firstDraws[] = { 804377.0 / 16777216.0, 3036478.0 / 16777216.0, 12160826.0 / 16777216.0,
                                  8628405.0 / 16777216.0 };
    EXPECT_EQ (scene().rngState, 0x9E3779B9u);
    for (double d : firstDraws)
        EXPECT_EQ (scene().nextRandom(), d);

    // A second window's scene starts the same sequence: the same burst of sparks.
    MachineEditor second (processor);
    auto& other = *dynamic_cast<EchoScene*> (second.getScene());
    auto& first = *dynamic_cast<EchoScene*> (editor->getScene());
    first.rngState = 0x9E3779B9u;
    first.addSparks (100.0, 90.0, 0.75);
    other.addSparks (100.0, 90.0, 0.75);
    ASSERT_EQ (first.sparks.size(), 13u) << "6 + floor(10 x 0.75)";
    ASSERT_EQ (other.sparks.size(), first.sparks.size());
    for (size_t i = 0; i < first.sparks.size(); ++i)
    {
        EXPECT_EQ (first.sparks[i].vx, other.sparks[i].vx);
        EXPECT_EQ (first.sparks[i].hue, other.sparks[i].hue);
    }
    // The burst's hue is the first draw; the first spark's angle, speed, hue and life the next four.
    EXPECT_NEAR (first.sparks[0].hue, 360.0 * firstDraws[0] + 60.0 * firstDraws[3], 1.0e-9);
    EXPECT_NEAR (std::hypot (first.sparks[0].vx, first.sparks[0].vy), 60.0 * 0.75 * firstDraws[2] + 20.0, 1.0e-9);
    EXPECT_NEAR (std::atan2 (first.sparks[0].vy, first.sparks[0].vx), 6.283 * firstDraws[1], 1.0e-9);
    EXPECT_EQ (first.sparks[0].brightness, 0.55);
}
