#pragma once

#include "echo/blocks/StereoSample.h"
#include "echo/types/SpliceVoiceState.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kesh::echo
{
/** 10^(dB/20) for dB in about -600..600, within 1e-8 relative of the library power. The drive of a SPLICE
    voice glides per sample towards each slice's own level, so its gain is needed every sample; this form
    costs a handful of multiplications instead of a call to pow. */
inline double spliceDecibelsToGain (double dB) noexcept
{
    // 10^(dB/20) = 2^y. Split y into an integer power of two and a fraction centred on 0.5, whose power
    // comes from a Taylor series of exp to the 7th order (|x| <= ln2/2: remainder below 6e-9).
    constexpr double log2Of10Over20 = 0.16609640474436813;
    constexpr double ln2 = 0.6931471805599453;
    constexpr double sqrt2 = 1.4142135623730951;
    double y = dB * log2Of10Over20;
    y = y > -100.0 ? (y < 100.0 ? y : 100.0) : -100.0; // also sends NaN to 2^-100
    const double whole = std::floor (y);
    const double x = (y - whole - 0.5) * ln2;
    const double p = 1.0
        + x
            * (1.0
               + x
                   * (1.0 / 2.0
                      + x
                          * (1.0 / 6.0
                             + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0 + x * (1.0 / 5040.0)))))));
    const uint64_t bits = static_cast<uint64_t> (1023 + static_cast<int64_t> (whole)) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * sqrt2 * scale;
}

/** fastTanh (y a) / a for a gain a given as its square: the rational tanh's odd form lets the division by
    a cancel, so only its own division remains (and a square root where the tanh is clipped to +-1). */
inline double spliceSaturate (double y, double gainSquared) noexcept
{
    const double u = gainSquared * y * y; // (y a)^2
    if (u > 24.7009)                      // |y a| > 4.97: the rational tanh is exactly +-1
        return (y > 0.0 ? 1.0 : -1.0) / std::sqrt (gainSquared);
    return y * (135135.0 + u * (17325.0 + u * (378.0 + u))) / (135135.0 + u * (62370.0 + u * (3150.0 + 28.0 * u)));
}

/** The saturation of a SPLICE voice, every sample while the set drive (driveSmoothedDb, dB) is above 0:
    the slice's drive offset glides towards its target at 50 Hz and is added, scaled by the set drive up to
    9 dB, so that every slice is driven up to 6 dB above or below the setting. Returns the driven pair. */
inline StereoSample applySpliceDrive (SpliceVoiceState& st, StereoSample y, double driveSmoothedDb) noexcept
{
    if (! (driveSmoothedDb > 0.0))
        return y;
    st.spliceDrive += (st.spliceDriveTarget - st.spliceDrive) * st.smoothCoef;
    const double dB = (driveSmoothedDb < 9.0 ? driveSmoothedDb / 9.0 : 1.0) * st.spliceDrive + driveSmoothedDb;
    const double gainSquared = spliceDecibelsToGain (2.0 * (dB > 0.0 ? dB : 0.0)); // a^2 = 10^(dB/10)
    const double amount = driveSmoothedDb < 1.0 ? driveSmoothedDb : 1.0;
    y.left += (spliceSaturate (y.left, gainSquared) - y.left) * amount;
    y.right += (spliceSaturate (y.right, gainSquared) - y.right) * amount;
    return y;
}
} // namespace kesh::echo
