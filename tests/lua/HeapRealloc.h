#pragma once

#include <cstddef>
#include <cstdlib>

namespace middleware::lua {

// The raw allocation of the limits' own tests: the C heap.
inline void* HeapRealloc(void*, void* block, std::size_t, std::size_t newSize) noexcept
{
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

} // namespace middleware::lua
