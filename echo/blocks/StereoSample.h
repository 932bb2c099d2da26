#pragma once

namespace kesh::echo
{
/** One left/right pair of samples in double precision, as the voice stages hand them on. */
struct StereoSample
{
    double left = 0.0;
    double right = 0.0;
};
} // namespace kesh::echo
