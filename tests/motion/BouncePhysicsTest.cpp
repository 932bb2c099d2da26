#include "machine/core/BouncePhysics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh;

namespace
{
/** Two objects on a plain field; each test throws or places them by editing the model. */
class BounceFixture : public ::testing::Test
{
protected:
    MotionModel model;
    MotionConfig config;
    MotionObjectInput inputs[motionObjectCount];
    int ownSign[motionObjectCount] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    MotionState state;
    int collideMode = 1;
    bool exploding = false;
    CollisionGlitchEnd hook = nullptr;

    void drive (int i, double x, double level, double vx, double vy)
    {
        auto& r = model.objects[i];
        r.driven = true;
        r.x = x;
        r.level = level;
        r.vx = vx;
        r.vy = vy;
        inputs[i].x = static_cast<float> (x);
        inputs[i].height = static_cast<float> (level);
    }

    void reset() { resetMotionState (state, model, config.moveVariant, exploding); }

    BounceContext context()
    {
        BounceContext c;
        c.model = &model;
        c.config = &config;
        c.inputs = inputs;
        c.ownSign = ownSign;
        c.collideMode = collideMode;
        c.explodingCollisions = exploding;
        c.collisionGlitchEnd = hook;
        return c;
    }

    void run (int ticks)
    {
        const auto c = context();
        for (int k = 0; k < ticks; ++k)
            runBounceTick (c, state, nullptr);
    }

    int wallEvents() const
    {
        int n = 0;
        for (int64_t k = 0; k < std::min<int64_t> (8, state.eventCount); ++k)
            n += state.events[k].kind == SceneEvent::wallBounce;
        return n;
    }
};
} // namespace

TEST_F (BounceFixture, ForeverKeepsItsSpeedAndBouncesWithTheSameSpeed)
{
    model.friction = 2;
    drive (0, 0.5, 0.5, 0.5, 0.0); // half a width per beat
    reset();
    int reversals = 0;
    double previous = state.objects[0].vx;
    for (int k = 0; k < 10000; ++k)
    {
        run (1);
        const double v = state.objects[0].vx;
        ASSERT_EQ (std::fabs (v), 0.5) << "tick " << k;
        ASSERT_EQ (state.objects[0].vy, 0.0);
        ASSERT_GE (state.objects[0].x, 0.0);
        ASSERT_LE (state.objects[0].x, 1.0);
        reversals += (v > 0) != (previous > 0);
        previous = v;
    }
    // 10,000 ticks = 78 beats at half a width per beat: a wall every two beats.
    EXPECT_GE (reversals, 38);
    EXPECT_LE (reversals, 40);
    EXPECT_EQ (state.eventCount, reversals); // 228 cells/s: every bounce is heard
    EXPECT_EQ (state.tick, 10000);
}

TEST_F (BounceFixture, RestitutionByFrictionModeAndPhysics)
{
    struct Case
    {
        bool custom;
        int friction;
        double damping; // per tick
        double restitution;
    };
    const double tickSeconds = (1.0 / 128) / 2.0; // 120 BPM
    const Case cases[] = {
        { false, 0, std::exp (-(1.0 / 128) / 0.35), 0.45 },
        { false, 1, std::exp (-(1.0 / 128) / 2.5), 0.85 },
        { false, 2, 1.0, 1.0 },
        { true, 0, std::exp (-tickSeconds * 3.0), 0.45 },
        { true, 1, std::exp (-tickSeconds * 0.5), 0.92 },
        { true, 2, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        model = MotionModel {};
        config = MotionConfig {};
        config.customPhysics = c.custom;
        config.wobbleAmount = 0.0;
        model.friction = c.friction;
        drive (0, 0.001, 0.5, -0.3, 0.0); // hits the left wall in the first tick
        reset();
        run (1);
        const double beforeBounce = -0.3 * c.damping;
        EXPECT_NEAR (state.objects[0].vx, -c.restitution * beforeBounce, 1e-15) << c.custom << " " << c.friction;
        EXPECT_EQ (state.objects[0].x, 0.0);
        ASSERT_EQ (state.eventCount, 1);
        EXPECT_EQ (state.events[0].wall, 0);
        EXPECT_EQ (state.eventTick[0], 1);
        EXPECT_NEAR (state.events[0].strength, std::min (0.3 * c.damping * 228 * 2 / 300, 1.0), 1e-6);
    }
}

TEST_F (BounceFixture, SoftImpactsAndQuickRepeatsAreNotHeard)
{
    model.friction = 2;
    const struct
    {
        double cellsPerSecond;
        int events;
    } cases[] = { { 7.9, 0 }, { 8.0, 0 }, { 8.5, 1 } };
    for (const auto& c : cases)
    {
        state = MotionState {};
        drive (0, 0.0, 0.5, -c.cellsPerSecond / 228 / 2, 0.0);
        reset();
        run (1);
        EXPECT_GT (state.objects[0].vx, 0.0);
        EXPECT_EQ (state.eventCount, c.events) << c.cellsPerSecond;
    }

    // Two bounces within 1/8 beat: both reflect, one event.
    drive (0, 0.0, 0.5, -0.5, 0.0);
    reset();
    run (1);
    ASSERT_GT (state.objects[0].vx, 0.0);
    state.objects[0].vx = -0.5; // pushed back against the wall
    run (1);
    EXPECT_GT (state.objects[0].vx, 0.0);
    EXPECT_EQ (state.eventCount, 1);
    run (16); // more than 1/8 beat later the wall is heard again
    state.objects[0].x = 0.0;
    state.objects[0].vx = -0.5;
    run (1);
    EXPECT_EQ (wallEvents(), 2);
}

TEST_F (BounceFixture, BuiltInFrictionBringsObjectsToRest)
{
    model.friction = 1;
    drive (0, 0.5, 0.5, 0.01, 0.0); // 4.6 cells/s, decays below 1.5 cells/s
    reset();
    run (128 * 4);
    EXPECT_EQ (state.objects[0].vx, 0.0);
    EXPECT_EQ (state.objects[0].vy, 0.0);

    // A throw above the limit of 1.2 widths per second is slowed to it.
    drive (1, 0.5, 0.5, 3.0, 0.0);
    reset();
    run (1);
    EXPECT_NEAR (state.objects[1].vx, 0.6, 1e-12); // 1.2 per second at 2 beats per second
}

TEST_F (BounceFixture, CollideModes)
{
    struct Case
    {
        int mode;
        bool exploding;
        bool bounced, exploded, event;
    };
    const Case cases[] = {
        { 0, false, false, false, false },
        { 1, false, true, false, true },
        { 2, false, true, true, true },
        { 2, true, true, true, true },
    };
    for (const auto& c : cases)
    {
        model = MotionModel {};
        model.friction = 2;
        collideMode = c.mode;
        exploding = c.exploding;
        drive (0, 0.48, 0.5, 0.5, 0.0);
        drive (1, 0.52, 0.5, -0.5, 0.0);
        reset();
        state.shownX[0] = 0.48 - 0.5 / 128; // came from the left
        state.shownX[1] = 0.52 + 0.5 / 128;
        run (1);
        SCOPED_TRACE (c.mode);
        EXPECT_EQ (state.objects[0].vx < 0.0, c.bounced);
        EXPECT_EQ (state.explodeBeat[0] == 1.0 / 128, c.exploded);
        EXPECT_EQ (state.explodeBeat[1] == 1.0 / 128, c.exploded);
        EXPECT_EQ (state.eventCount == 1, c.event);
        EXPECT_EQ (state.respawnBeat[0], motionNever); // respawn is off
        if (c.event)
        {
            EXPECT_EQ (state.events[0].kind, SceneEvent::collision);
            EXPECT_EQ (state.events[0].a, 0);
            EXPECT_EQ (state.events[0].b, 1);
            EXPECT_NEAR (state.events[0].x, 0.5, 1e-6);
        }
    }
}

TEST_F (BounceFixture, ExplosionRespawnsOnTheBarAfterTheGlitchWithOneBeatOfGrace)
{
    model.friction = 2;
    model.respawn = true;
    model.barBeats = 4.0;
    collideMode = 2;
    exploding = true;
    hook = [] (double, double) { return 9.5; };
    drive (0, 0.3, 0.5, 0.0, 0.0);
    drive (1, 0.7, 0.5, 0.0, 0.0);
    reset();
    run (1189); // up to beat 9.2890625

    auto collideNow = [this] {
        // Put both objects face to face, approaching: the next tick collides.
        for (int i : { 0, 1 })
        {
            state.objects[i].x = i == 0 ? 0.49 : 0.51;
            state.objects[i].vx = i == 0 ? 0.5 : -0.5;
            state.shownX[i] = state.objects[i].x - state.objects[i].vx / 128;
        }
    };
    collideNow();
    run (1); // t = 9.296875, song beat 9.3 to the tick
    const double t = 1190.0 / 128;
    ASSERT_EQ (state.explodeBeat[0], t);
    ASSERT_EQ (state.explodeBeat[1], t);
    EXPECT_EQ (state.glitchEnd[0], 9.5);
    EXPECT_EQ (state.respawnBeat[0], 12.0);
    EXPECT_EQ (state.respawnBeat[1], 12.0);

    run (12 * 128 - 1190 - 1); // the tick before beat 12
    EXPECT_EQ (state.respawnBeat[0], 12.0);
    run (1);
    for (int i : { 0, 1 })
    {
        EXPECT_EQ (state.respawnBeat[i], motionNever);
        EXPECT_EQ (state.explodeBeat[i], motionNever);
        EXPECT_EQ (state.lastRespawnBeat[i], 12.0);
        EXPECT_EQ (state.objects[i].vx, 0.0); // at rest at the parameter position
        EXPECT_FLOAT_EQ (static_cast<float> (state.objects[i].x), inputs[i].x);
    }

    const int64_t eventsBefore = state.eventCount;
    run (100); // still inside the beat of grace
    collideNow();
    run (1);
    EXPECT_EQ (state.explodeBeat[0], motionNever);
    EXPECT_LT (state.objects[0].vx, 0.0); // it still bounces
    EXPECT_EQ (state.eventCount, eventsBefore);

    run (64);
    collideNow();
    run (1);
    EXPECT_LT (state.explodeBeat[0], motionNever);
    EXPECT_EQ (state.eventCount, eventsBefore + 1);
    EXPECT_EQ (state.respawnBeat[0], 16.0);

    model.respawn = false;
    EXPECT_EQ (nextBarLine (model, 3.0), motionNever);
    model.respawn = true;
    model.barPhase = 1.0;
    EXPECT_EQ (nextBarLine (model, 5.0), 5.0); // an exact bar line counts
    EXPECT_EQ (nextBarLine (model, 5.01), 9.0);
    EXPECT_EQ (nextBarLine (model, -motionNever), 1.0);
}
