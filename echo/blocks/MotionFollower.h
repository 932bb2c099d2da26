#pragma once

namespace kesh::echo
{
/** Two-stage follower of a CLOCK voice's tick delay while its ball is in flight: like a StageFollower
    but without the limit on how far the output moves per step, so that the echo keeps up with the ball. */
struct MotionFollower
{
    double stage1 = 1000.0;
    double output = 1000.0;
    double riseCoef = 0.01;
    double rise2Coef = 0.01;
    double fallCoef = 0.01;
    double fall2Coef = 0.01;

    double follow (double x) noexcept
    {
        const bool rising = x >= output;
        stage1 += (x - stage1) * (rising ? riseCoef : fallCoef);
        output += (stage1 - output) * (rising ? rise2Coef : fall2Coef);
        return output;
    }

    void setState (double value) noexcept { stage1 = output = value; }
};
} // namespace kesh::echo
