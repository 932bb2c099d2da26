/*
 * Keeps a short, time-ordered record of each hit target's sightings and uses it to pick the target
 * under a click, measuring each target both where it is now and where it was drawn a little
 * earlier.
 */
#include "editor/HitTargetHistory.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
void updateHitTargetHistory (HitTargetHistory& history, double now, const std::vector<HitTarget>& targets)
{
    HitTargetHistory next;
    for (const auto& target : targets)
    {
        std::deque<TimedHitTarget> samples;
        if (auto found = history.find (target.index); found != history.end())
            samples = std::move (found->second);
        // Keeps times ascending, which the trimming below and pickHitTarget's scan rely on.
        if (! samples.empty() && now < samples.back().time)
            samples.clear();
        samples.push_back ({ now, target });
        // The second sighting decides, so the oldest kept covers the full half second: at now 0.8
        // with times 0, 0.3, 0.6, only 0 goes.
        while (samples.size() > 2 && now - 0.5 >= samples[1].time)
            samples.pop_front();
        next[target.index] = std::move (samples);
    }
    history = std::move (next);
}

namespace
{
double pickDistance (const HitTarget& t, double x, double y)
{
    // A radius floor of 1 avoids dividing by zero; 1.0 lies on the ellipse's edge.
    return std::hypot ((x - t.x) / std::max (t.radiusX, 1.0), (y - t.y) / std::max (t.radiusY, 1.0));
}
} // namespace

int pickHitTarget (const std::vector<HitTarget>& targets, const HitTargetHistory& history, double now, double x,
                   double y)
{
    int best = -1;
    double bestDistance = 1.5;
    for (const auto& t : targets)
    {
        double d = pickDistance (t, x, y);
        if (auto found = history.find (t.index); found != history.end() && ! found->second.empty())
        {
            const auto& samples = found->second;
            const TimedHitTarget* earlier = &samples.front();
            // Ascending times make the last match the newest sighting at least 0.12 s old.
            for (const auto& s : samples)
                if (s.time <= now - 0.12)
                    earlier = &s;
            d = std::min (d, pickDistance (earlier->target, x, y));
        }
        if (d <= bestDistance)
        {
            best = t.index;
            bestDistance = d;
        }
    }
    return best;
}
} // namespace kesh
