// The echo field's transient effects: bursts of sparks so far. Pulses, ripples, dub-throw rings and
// rainbow trails are advanced and drawn with the field drawing.

#include "scenes/EchoScene.h"

#include <cmath>

namespace kesh
{
void EchoScene::addSparks (double x, double y, double strength)
{
    if (strength < 0.15)
        return;
    const double burstHue = 360.0 * nextRandom();
    const int count = 6 + (int) std::floor (10.0 * strength);
    for (int i = 0; i < count; ++i)
    {
        const double angle = 6.283 * nextRandom();
        const double speed = 60.0 * strength * nextRandom() + 20.0;
        const double hue = burstHue + 60.0 * nextRandom();
        const double life = 0.25 + 0.3 * nextRandom();
        sparks.push_back ({ x, y, speed * std::cos (angle), speed * std::sin (angle), hue, life, 0.55, false });
    }
}
} // namespace kesh
