#pragma once

namespace kesh::echo
{
/** Two-stage rise/fall follower. A second-stage time of 0 or less switches that stage off (coefficient -1). */
struct StageFollower
{
    double sampleRate = 48000.0;
    double riseTimeMs = 0.0;
    double riseTime2Ms = 0.0;
    double fallTimeMs = 0.0;
    double fallTime2Ms = 0.0;
    double riseCoef = 1.0;
    double rise2Coef = -1.0;
    double fallCoef = 1.0;
    double fall2Coef = -1.0;
    double stage1 = 0.0;
    double output = 0.0;
};

/** One-pole coefficient of a follower stage: 1 - exp(-1 / (max(t, 0.01) ms x sampleRate)). */
double followerCoefficient (double timeMs, double sampleRate) noexcept;

/** Copies the four times and computes the coefficients from the follower's sampleRate (set it first). */
void setStageTimes (StageFollower& follower, double riseMs, double rise2Ms, double fallMs, double fall2Ms) noexcept;

/** One step towards x; returns the new output. The output moves by at most 4 per step. */
inline double slewFollow (StageFollower& f, double x) noexcept
{
    const bool rising = x >= f.output;
    const double cA = rising ? f.riseCoef : f.fallCoef;
    const double cB = rising ? f.rise2Coef : f.fall2Coef;
    f.stage1 += (x - f.stage1) * cA;
    double delta = f.stage1 - f.output;
    if (cB >= 0.0)
        delta *= cB;
    delta = delta < -4.0 ? -4.0 : (delta > 4.0 ? 4.0 : delta);
    f.output += delta;
    return f.output;
}
} // namespace kesh::echo
