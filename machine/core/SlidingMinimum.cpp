#include "machine/core/SlidingMinimum.h"

#include <algorithm>

namespace kesh
{
void SlidingMinimum::setWindow (int newWindow)
{
    window = std::max (1, newWindow);
    capacity = window + 2;
    values.assign (static_cast<size_t> (capacity), 1.0);
    times.assign (static_cast<size_t> (capacity), 0u);
    clear();
}

void SlidingMinimum::clear() noexcept
{
    head = tail = size = 0;
    counter = 0;
}

double SlidingMinimum::push (double v) noexcept
{
    // Entries that are not smaller than the newcomer can never be the minimum again.
    while (size > 0)
    {
        const int last = tail == 0 ? capacity - 1 : tail - 1;
        if (values[static_cast<size_t> (last)] < v)
            break;
        tail = last;
        --size;
    }
    values[static_cast<size_t> (tail)] = v;
    times[static_cast<size_t> (tail)] = counter;
    tail = tail + 1 == capacity ? 0 : tail + 1;
    ++size;

    // Entries older than the window leave from the front (the newcomer itself never does).
    while (counter - times[static_cast<size_t> (head)] >= static_cast<uint32_t> (window))
    {
        head = head + 1 == capacity ? 0 : head + 1;
        --size;
    }
    ++counter;
    return values[static_cast<size_t> (head)];
}
} // namespace kesh
