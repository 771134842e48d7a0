/*
 * Holds the kit's installed allocators in two atomic pointers and supplies the C library one used
 * by default. A setter's release store pairs with the getter's acquire load, so a thread that sees
 * a new pointer also sees the object built behind it. Neither setter takes ownership.
 */
#include "middleware/uikit/Allocator.h"

#include <atomic>
#include <cstdlib>

namespace middleware::uikit {

namespace {

class MallocAllocator final : public Allocator {
public:
    void Free(void* block) override { std::free(block); }
    void* Alloc(std::size_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::size_t newSize) override { return std::realloc(block, newSize); }
    void FreeAligned(void* block) override { std::free(block); }
    void* AllocAligned(std::size_t size, std::size_t alignment) override
    {
        // aligned_alloc wants a size that is a multiple of the alignment.
        if (alignment < alignof(std::max_align_t)) return std::malloc(size);
        // Rounds size up to the next multiple: 100 bytes at alignment 64 become 163 / 64 * 64 =
        // 128.
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    const AllocatorStats* GetStats() const override { return nullptr; }
};

MallocAllocator g_MallocAllocator;
std::atomic<Allocator*> g_Allocator{&g_MallocAllocator};
std::atomic<DebugAllocator*> g_DebugAllocator{nullptr};

} // namespace

Allocator& GetAllocator() noexcept { return *g_Allocator.load(std::memory_order_acquire); }

void SetAllocator(Allocator* allocator) noexcept
{
    // Null restores the malloc allocator, so GetAllocator can dereference the pointer without a
    // test.
    g_Allocator.store(allocator ? allocator : &g_MallocAllocator, std::memory_order_release);
}

DebugAllocator* GetDebugAllocator() noexcept { return g_DebugAllocator.load(std::memory_order_acquire); }

void SetDebugAllocator(DebugAllocator* allocator) noexcept
{
    g_DebugAllocator.store(allocator, std::memory_order_release);
}

} // namespace middleware::uikit
