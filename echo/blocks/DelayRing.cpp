/*
 * Sizes, zeroes and frees a DelayRing's power-of-two storage; each of these rewinds the write
 * index to slot 0.
 */
#include "echo/blocks/DelayRing.h"

#include <algorithm>

namespace kesh::echo
{
int32_t nextPowerOfTwo (int64_t n) noexcept
{
    int64_t p = 1;
    // The cap at 2^30 keeps the size within int32_t; for example, n = 1000 gives 1024.
    while (p < n && p < (int64_t { 1 } << 30))
        p <<= 1;
    return static_cast<int32_t> (p);
}

void DelayRing::allocate (int64_t minimumSize)
{
    const int32_t size = nextPowerOfTwo (minimumSize);
    samples.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void DelayRing::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writeIndex = 0;
}

void DelayRing::release() noexcept
{
    // Swapping with an empty vector gives up the capacity, which clear() keeps.
    std::vector<float>().swap (samples);
    mask = 0;
    writeIndex = 0;
}
} // namespace kesh::echo
