/*
 * Allocates 16-byte-aligned blocks and counts the requested bytes still held; the count stays
 * right only if Free gets the size given to Allocate.
 */
#include "halde/SmallObject.h"

#include <atomic>
#include <new>

namespace halde {

namespace {

constexpr std::align_val_t kSmallObjectAlignment{16};
std::atomic<std::int64_t> g_SmallObjectUsage{0};

} // namespace

void* SmallObjectAllocator::Allocate(std::size_t size)
{
    void* block = ::operator new(size, kSmallObjectAlignment);
    // A throwing operator new skips this, so a failed allocation is not counted.
    g_SmallObjectUsage.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return block;
}

void SmallObjectAllocator::Free(void* block, std::size_t size) noexcept
{
    // A null block leaves the count untouched, whatever the size.
    if (!block) return;
    g_SmallObjectUsage.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    ::operator delete(block, kSmallObjectAlignment);
}

std::int64_t SmallObjectAllocator::GetUsage() noexcept { return g_SmallObjectUsage.load(std::memory_order_relaxed); }

} // namespace halde
