#pragma once

#include "middleware/uikit/Allocator.h"

namespace application {

// The UI kit's debug allocator: every request goes to the kit's installed
// general allocator; the block kind and source position are dropped.
class MyDebugAllocator final : public middleware::uikit::DebugAllocator {
public:
    void Free(void* block) override { middleware::uikit::GetAllocator().Free(block); }
    void* Alloc(std::size_t size, int, const char*, unsigned) override
    {
        return middleware::uikit::GetAllocator().Alloc(size);
    }
    void* Realloc(void* block, std::size_t newSize, int, const char*, unsigned) override
    {
        return middleware::uikit::GetAllocator().Realloc(block, newSize);
    }
    void FreeAligned(void* block) override { middleware::uikit::GetAllocator().FreeAligned(block); }
    void* AllocAligned(std::size_t size, std::size_t alignment, int, const char*, unsigned) override
    {
        return middleware::uikit::GetAllocator().AllocAligned(size, alignment);
    }
    // Keeps no figures of its own.
    const middleware::uikit::AllocatorStats* GetStats() const override { return nullptr; }
};

} // namespace application
