/*
 * Advances the scene's bouncing objects by one tick of 1/128 beat in a fixed order. Respawns come
 * first, then presence, then integration with friction and wall bounces. Parameter-placed objects
 * are positioned next, followed by pairwise elliptic collisions and finally speed limiting and
 * shown velocities. MotionState carries body positions and velocities, the shown positions (body
 * plus move offset), per-object event timers and an eight-slot event ring across ticks. The tick
 * counter is advanced only at the end, so everything recorded during a tick is stamped with the
 * same tick + 1 that t is computed from.
 */
#include "machine/core/BouncePhysics.h"

#include "machine/core/ObjectMoves.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// Positions run 0..1. These scale them into cells, the unit for shape radii and for impact and
// rest speeds.
constexpr double cellsX = 228.0;
constexpr double cellsY = 136.0;
constexpr double tickBeats = 1.0 / 128.0;

double clampTo (double value, double low, double high)
{
    return std::min (std::max (value, low), high);
}

void recordEvent (MotionState& s, const SceneEvent& event)
{
    // The ring keeps the last eight events, chosen by eventCount modulo 8. An older event is
    // overwritten once eight newer ones follow it.
    const auto slot = static_cast<int> (s.eventCount & 7);
    s.events[slot] = event;
    s.eventTick[slot] = s.tick + 1;
    ++s.eventCount;
}

SceneEvent wallEvent (int object, int wall, double strength, double shownX, double shownLevel)
{
    SceneEvent e;
    e.kind = SceneEvent::wallBounce;
    e.strength = static_cast<float> (strength);
    e.a = object;
    e.b = -1;
    e.wall = wall;
    e.x = static_cast<float> (clampTo (shownX, 0.0, 1.0));
    // Level 0.02..1 is rescaled to 0..1. For example, level 0.51 gives y = 0.5.
    e.y = static_cast<float> ((clampTo (shownLevel, 0.02, 1.0) - 0.02) / 0.98);
    return e;
}
} // namespace

double nextBarLine (const MotionModel& m, double beat)
{
    if (! m.respawn)
        return motionNever;
    const double bar = m.barBeats > 0.0 ? m.barBeats : 4.0;
    const double p = m.barPhase;
    // Example: with bar 4, phase 0 and anchor 0, beat 5.2 gives ceil(1.3) * 4 = 8. Beat 8 itself
    // also gives 8, because the -1e-9 keeps a beat lying on a line from moving on to the next.
    // Beats before -tickBeats are treated as -tickBeats.
    return std::ceil ((std::max (beat, -tickBeats) + m.anchorBeat - p) / bar - 1e-9) * bar + p - m.anchorBeat;
}

void runBounceTick (const BounceContext& c, MotionState& s, TickSparks* sparks)
{
    const MotionModel& m = *c.model;
    const MotionConfig& cfg = *c.config;
    const MotionObjectInput* in = c.inputs;
    const bool custom = cfg.customPhysics;
    const bool variant = cfg.moveVariant;

    const double g = m.tempo / 60.0; // beats per second
    const double t = static_cast<double> (s.tick + 1) / 128.0;
    const double T = t + m.anchorBeat;
    // At tempo 120, g = 2 beats per second, and one tick lasts 1/256 s, about 3.9 ms.
    const double dt = tickBeats / g; // seconds of this tick
    const int frictionMode = std::clamp (static_cast<int> (m.friction), 0, 2);

    double restitution, damping;
    if (custom)
    {
        restitution = cfg.frictionRestitution[frictionMode];
        damping = std::exp (-dt * cfg.frictionDamping[frictionMode]);
    }
    else
    {
        static const double builtInRestitution[3] = { 0.45, 0.85, 1.0 };
        restitution = builtInRestitution[frictionMode];
        // Built-in damping is applied per tick, so velocity falls by 1/e after 0.35 beats in mode
        // 0, after 2.5 beats in mode 1, and never in mode 2. Custom damping is per second of real
        // time instead.
        damping =
            frictionMode == 0 ? std::exp (-tickBeats / 0.35) : (frictionMode == 1 ? std::exp (-tickBeats / 2.5) : 1.0);
    }

    // The shown positions before this tick give each object's movement for the collision test and
    // the shown velocities.
    double previousX[motionObjectCount], previousLevel[motionObjectCount];
    std::copy (s.shownX, s.shownX + motionObjectCount, previousX);
    std::copy (s.shownLevel, s.shownLevel + motionObjectCount, previousLevel);

    // 1. Respawns on their bar line.
    if (c.explodingCollisions)
        for (int i = 0; i < motionObjectCount; ++i)
        {
            // An object respawns once the tick reaches its respawn beat. The 1e-12 absorbs
            // rounding in t. lastRespawnBeat starts the one-beat grace period during which the
            // object's collisions raise no event or explosion.
            if (! (t + 1e-12 >= s.respawnBeat[i]))
                continue;
            s.lastRespawnBeat[i] = t;
            s.explodeBeat[i] = motionNever;
            s.respawnBeat[i] = motionNever;
            s.glitchEnd[i] = -motionNever;
            // Driven objects restart at rest at their parameter position. Their shown position
            // includes the move offset at this beat, so they do not jump when integration resumes.
            if (m.objects[i].driven)
            {
                auto& body = s.objects[i];
                body.x = clampTo (in[i].x, 0.0, 1.0);
                body.level = clampTo (std::fabs (in[i].height), 0.02, 1.0);
                body.vx = body.vy = 0.0;
                body.launched = false;
                double dx, dy;
                moveOffsetWithGlide (m, i, T, variant, dx, dy);
                s.shownX[i] = clampTo (body.x + dx, 0.0, 1.0);
                s.shownLevel[i] = clampTo (body.level + dy, 0.02, 1.0);
            }
        }

    // 2. Presence and polarity.
    bool present[motionObjectCount], simulated[motionObjectCount], positive[motionObjectCount];
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        // An object is absent while its height parameter is 0, and from the tick after it exploded
        // until it respawns.
        present[i] = in[i].height != 0.0f && t < s.explodeBeat[i];
        simulated[i] = present[i] && r.driven;
        // A driven object with move kind 0 takes its polarity from ownSign when that is non-zero.
        // Every other object takes it from the sign of its height.
        if (r.driven && r.moveKind == 0 && c.ownSign[i] != 0)
            positive[i] = c.ownSign[i] > 0;
        else
            positive[i] = ! (in[i].height < 0.0f);
    }

    // 3. Forces, integration, friction and walls of the simulated objects.
    for (int i = 0; i < motionObjectCount; ++i)
    {
        if (! simulated[i])
            continue;
        auto& body = s.objects[i];

        if (custom)
        {
            // A sine force whose phase is offset by 2.4 radians per object. T / g is seconds, and
            // the result is converted from cells per second into units per beat.
            body.vy += std::sin (T / g * cfg.wobbleRate + i * 2.4) * cfg.wobbleAmount / cellsY * dt / g;
            const double speed = std::hypot (body.vx * cellsX, body.vy * cellsY) * g;
            // launched latches once an object has moved at snapMaxSpeed or faster. With
            // snapThrownOnly, only such objects are snapped.
            if (speed >= cfg.snapMaxSpeed)
                body.launched = true;
            const uint32_t snapCount = std::min (cfg.snapCount, 32u);
            if (snapCount > 0 && body.x >= cfg.snapMinX && speed < cfg.snapMaxSpeed
                && (body.launched || ! cfg.snapThrownOnly))
            {
                double target = cfg.snapPositions[0];
                for (uint32_t k = 1; k < snapCount; ++k)
                    if (std::fabs (cfg.snapPositions[k] - body.x) < std::fabs (target - body.x))
                        target = cfg.snapPositions[k];
                // Below snapMaxSpeed and at or right of snapMinX, a spring pulls vx toward the
                // nearest of at most 32 snap positions, with extra damping so it settles.
                body.vx += (target - body.x) * cfg.snapSpring * dt / g;
                body.vx *= std::exp (-dt * cfg.snapDamping);
            }
        }

        // Velocities are in units per beat, so each tick moves an object by v / 128.
        body.x += body.vx * tickBeats;
        body.level += body.vy * tickBeats;
        body.vx *= damping;
        body.vy *= damping;

        double dx, dy;
        moveOffsetWithGlide (m, i, T, variant, dx, dy);
        const double shownX = body.x + dx;
        const double shownLevel = body.level + dy;

        auto bounce = [&] (double& v, double cells, int wall) {
            const double impact = std::fabs (v) * cells * g;
            v = -restitution * v;
            // A wall event needs an impact above 8 cells per second and at least 1/8 beat since
            // the object's last wall event. Strength is impact / 300, capped at 1; for example,
            // 150 cells per second gives 0.5.
            if (impact > 8.0 && t - s.lastWallBeat[i] > 0.125)
            {
                s.lastWallBeat[i] = t;
                recordEvent (s, wallEvent (i, wall, std::min (impact / 300.0, 1.0), shownX, shownLevel));
            }
        };
        // Walls are tested on the shown position but only while the velocity points outward, so an
        // object already heading back is not reflected twice.
        if (shownX < 0.0 && body.vx < 0.0)
            bounce (body.vx, cellsX, 0);
        if (shownX > 1.0 && body.vx > 0.0)
            bounce (body.vx, cellsX, 1);
        if (shownLevel < 0.02 && body.vy < 0.0)
            bounce (body.vy, cellsY, 2);
        if (shownLevel > 1.0 && body.vy > 0.0)
            bounce (body.vy, cellsY, 3);
        body.x = clampTo (body.x, 0.0, 1.0);
        body.level = clampTo (body.level, 0.02, 1.0);

        s.shownX[i] = clampTo (shownX, 0.0, 1.0);
        s.shownLevel[i] = clampTo (shownLevel, 0.02, 1.0);
    }

    // 4. Present objects that are not simulated sit at their parameters.
    for (int i = 0; i < motionObjectCount; ++i)
        if (present[i] && ! simulated[i])
        {
            s.shownX[i] = clampTo (in[i].x, 0.0, 1.0);
            s.shownLevel[i] = clampTo (std::fabs (in[i].height), 0.02, 1.0);
        }

    // 5.-6. Collisions between elliptic shapes, in cells.
    if (c.collideMode != 0)
    {
        double rx[motionObjectCount], ry[motionObjectCount];
        for (int i = 0; i < motionObjectCount; ++i)
        {
            // Built-in shapes widen with the object's width parameter. For example, width 0.5
            // gives rx = 25 and ry = 18.75 cells. Custom physics uses one circular radius for all
            // objects.
            rx[i] = custom ? cfg.collisionRadius : in[i].width * 40.0 + 5.0;
            ry[i] = custom ? cfg.collisionRadius : 0.75 * rx[i];
        }
        const double eventSpeed = custom ? cfg.collisionEventSpeed : 8.0;

        for (int a = 0; a < motionObjectCount; ++a)
            for (int b = a + 1; b < motionObjectCount; ++b)
            {
                // A pair is tested only when both objects are present and at least one of them
                // moves under simulation.
                if (! present[a] || ! present[b] || ! (simulated[a] || simulated[b]))
                    continue;
                const double dX = (s.shownX[a] - s.shownX[b]) * cellsX;
                const double dY = (s.shownLevel[a] - s.shownLevel[b]) * cellsY;
                const double Rx = rx[a] + rx[b];
                const double Ry = ry[a] + ry[b];
                // q below 1 means the centres lie inside the ellipse formed by the summed radii,
                // so the shapes overlap.
                const double q = dX * dX / (Rx * Rx) + dY * dY / (Ry * Ry);
                if (! (q < 1.0))
                    continue;

                // The normal is the gradient of that ellipse at the offset, normalised. Coincident
                // centres fall back to the x direction.
                double nx = dX / (Rx * Rx), ny = dY / (Ry * Ry);
                const double length = std::hypot (nx, ny);
                if (length < 1e-12)
                    nx = 1.0, ny = 0.0;
                else
                    nx /= length, ny /= length;

                const double moveAX = (s.shownX[a] - previousX[a]) * cellsX * 128.0;
                const double moveAY = (s.shownLevel[a] - previousLevel[a]) * cellsY * 128.0;
                const double moveBX = (s.shownX[b] - previousX[b]) * cellsX * 128.0;
                const double moveBY = (s.shownLevel[b] - previousLevel[b]) * cellsY * 128.0;
                // Movement comes from shown positions, so move offsets count too. Only a pair
                // closing along the normal (u < 0) is resolved.
                const double u = (moveAX - moveBX) * nx + (moveAY - moveBY) * ny; // cells per beat
                if (! (u < 0.0))
                    continue;

                double wa = simulated[a] ? 1.0 : 0.0;
                double wb = simulated[b] ? 1.0 : 0.0;
                // In built-in physics, a pair of opposite polarity pushes only the positive
                // object. If that leaves no weight, because the positive one is not simulated, the
                // simulated one takes the whole push.
                if (! custom && positive[a] != positive[b])
                    (positive[a] ? wb : wa) = 0.0;
                if (wa + wb == 0.0)
                    (simulated[a] ? wa : wb) = 1.0;

                const double j = -(1.0 + restitution) * u / (wa + wb);
                // p is the overlap depth in cells, (1 - sqrt q) times the centre distance (at
                // least 1). It is split between the pushed objects by weight to separate them.
                const double p = (1.0 - std::sqrt (q)) * std::max (std::hypot (dX, dY), 1.0);
                auto push = [&] (int k, double w, double sign) {
                    auto& body = s.objects[k];
                    body.vx += sign * j * w * nx / cellsX;
                    body.vy += sign * j * w * ny / cellsY;
                    body.x += sign * p * w / (wa + wb) * nx / cellsX;
                    body.level += sign * p * w / (wa + wb) * ny / cellsY;
                };
                if (wa > 0.0)
                    push (a, wa, 1.0);
                if (wb > 0.0)
                    push (b, wb, -1.0);

                const double speed = std::fabs (u) * g;
                // Every approaching overlap exchanges momentum. An event also needs a speed above
                // eventSpeed (cells per second) and more than 1/8 beat since either object's last
                // collision.
                if (! (speed > eventSpeed && t - std::max (s.lastCollisionBeat[a], s.lastCollisionBeat[b]) > 0.125))
                    continue;
                s.lastCollisionBeat[a] = s.lastCollisionBeat[b] = t;
                double strength;
                // Custom strength rises linearly between the event speed and the full speed. For
                // example, with 8 and 108, a speed of 58 gives 0.5.
                if (custom)
                    strength = cfg.collisionFullSpeed > cfg.collisionEventSpeed
                        ? clampTo ((speed - cfg.collisionEventSpeed)
                                       / (cfg.collisionFullSpeed - cfg.collisionEventSpeed),
                                   0.0, 1.0)
                        : 1.0;
                else
                    strength = std::min (speed / 300.0, 1.0);

                const double midX = (s.shownX[a] + s.shownX[b]) * 0.5;
                const double midLevel = (s.shownLevel[a] + s.shownLevel[b]) * 0.5;
                const bool grace =
                    c.explodingCollisions && (t - s.lastRespawnBeat[a] < 1.0 || t - s.lastRespawnBeat[b] < 1.0);
                if (! grace)
                {
                    if (c.collideMode == 2)
                    {
                        // In mode 2 both objects vanish from the next tick. With exploding
                        // collisions they return on the first bar line at or after the glitch end,
                        // which is the latest finite of the two sampled ends and never before T.
                        s.explodeBeat[a] = s.explodeBeat[b] = t;
                        if (c.explodingCollisions)
                        {
                            double G = T;
                            if (c.collisionGlitchEnd != nullptr)
                            {
                                const double e1 = c.collisionGlitchEnd (T, strength);
                                const double e2 = c.collisionGlitchEnd (T + 0.001, strength);
                                if (std::isfinite (e1))
                                    G = std::max (G, e1);
                                if (std::isfinite (e2))
                                    G = std::max (G, e2);
                            }
                            for (int k : { a, b })
                            {
                                s.glitchEnd[k] = G - m.anchorBeat;
                                s.respawnBeat[k] = nextBarLine (m, s.glitchEnd[k]);
                            }
                        }
                    }
                    SceneEvent e;
                    e.kind = SceneEvent::collision;
                    e.strength = static_cast<float> (strength);
                    e.a = a;
                    e.b = b;
                    e.wall = -1;
                    e.x = static_cast<float> (midX);
                    e.y = static_cast<float> ((midLevel - 0.02) / 0.98);
                    recordEvent (s, e);
                }
                // Sparks are added even during grace, when no event is recorded.
                if (sparks != nullptr)
                    sparks->add (static_cast<float> (midX), static_cast<float> (midLevel));
            }
    }

    // 7. Speed limit and coming to rest.
    const double maxX = (custom && cfg.maxSpeedX > 0.0 ? cfg.maxSpeedX : 1.2) / g;
    // The limits are 1.2 units per second (or the custom value) converted to units per beat. A
    // velocity outside the ellipse they form is scaled back onto it.
    const double maxY = (custom && cfg.maxSpeedY > 0.0 ? cfg.maxSpeedY : 1.2) / g;
    for (int i = 0; i < motionObjectCount; ++i)
    {
        if (! simulated[i])
            continue;
        auto& body = s.objects[i];
        body.x = clampTo (body.x, 0.0, 1.0);
        body.level = clampTo (body.level, 0.02, 1.0);
        const double r = std::hypot (body.vx / maxX, body.vy / maxY);
        if (r > 1.0)
        {
            body.vx /= r;
            body.vy /= r;
        }
        // In built-in physics with friction mode 0 or 1, an object slower than 1.5 cells per
        // second stops dead.
        if (! custom && frictionMode != 2 && std::hypot (body.vx * cellsX, body.vy * cellsY) * g < 1.5)
            body.vx = body.vy = 0.0;
    }

    // 8. Shown velocities.
    for (int i = 0; i < motionObjectCount; ++i)
    {
        // Shown velocities are in units per beat, taken from this tick's shown movement. Absent
        // objects read 0.
        s.shownVx[i] = present[i] ? (s.shownX[i] - previousX[i]) * 128.0 : 0.0;
        s.shownVy[i] = present[i] ? (s.shownLevel[i] - previousLevel[i]) * 128.0 : 0.0;
    }

    ++s.tick;
}
} // namespace kesh
