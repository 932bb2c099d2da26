#pragma once

#include <cstddef>

namespace kesh::test
{
/** Counts global operator new calls made on this thread while a scope is armed. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    std::size_t count() const;

private:
    std::size_t startCount;
};
} // namespace kesh::test
