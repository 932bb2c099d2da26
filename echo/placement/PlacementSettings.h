#pragma once

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** How a placement processor places one voice in the stereo field: pan law, far-ear delay,
    head shadow and all-pass dispersion. A plain record copied by value; the processor keeps a
    target and a current (gliding) copy. */
struct PlacementSettings
{
    double pan = 0.0;            // -1 (left) .. 1 (right)
    double amount = 1.0;         // scales pan for the gains only
    int32_t lawMode = 2;         // 0 squared-linear; 1, 2, 3, other: sine-cosine with 2.5, 3, 4.5, 6 dB at the centre
    bool makeUp = true;          // sine-cosine laws: raise both gains by the centre attenuation
    double delayDepth = 0.0;     // interaural delay depth, 0 = none
    int32_t delayScale = 1;      // multiplier of the interaural delay
    double shadowDepth = 0.0;    // head-shadow depth, 0 = none
    double dispersion = 0.0;     // all-pass dispersion depth, 0 = none
    int32_t dispersionScale = 1; // multiplier of the dispersion
};

inline bool operator== (const PlacementSettings& a, const PlacementSettings& b) noexcept
{
    return a.pan == b.pan && a.amount == b.amount && a.lawMode == b.lawMode && a.makeUp == b.makeUp
        && a.delayDepth == b.delayDepth && a.delayScale == b.delayScale && a.shadowDepth == b.shadowDepth
        && a.dispersion == b.dispersion && a.dispersionScale == b.dispersionScale;
}

inline bool operator!= (const PlacementSettings& a, const PlacementSettings& b) noexcept
{
    return ! (a == b);
}

/** The settings with every non-finite number replaced by its default, so that a NaN written into a
    target by mistake can never reach the gains, the delay read or the filter states. */
inline PlacementSettings sanitisedPlacementSettings (const PlacementSettings& s) noexcept
{
    const PlacementSettings defaults;
    PlacementSettings out = s;
    const auto fix = [] (double& value, double fallback) {
        if (! std::isfinite (value))
            value = fallback;
    };
    fix (out.pan, defaults.pan);
    fix (out.amount, defaults.amount);
    fix (out.delayDepth, defaults.delayDepth);
    fix (out.shadowDepth, defaults.shadowDepth);
    fix (out.dispersion, defaults.dispersion);
    return out;
}
} // namespace kesh::echo
