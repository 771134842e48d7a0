#pragma once

#include <cstddef>
#include <cstdint>

namespace halde {

// The allocator behind SmallObject: 16-byte aligned blocks from the global
// heap, with a running usage figure that memory-usage log lines report.
class SmallObjectAllocator {
public:
    static void* Allocate(std::size_t size);
    static void Free(void* block, std::size_t size) noexcept;
    // Bytes currently allocated through SmallObject.
    static std::int64_t GetUsage() noexcept;
};

// Base of small, frequently made objects.
class SmallObject {
public:
    static void* operator new(std::size_t size) { return SmallObjectAllocator::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { SmallObjectAllocator::Free(block, size); }

protected:
    SmallObject() = default;
    ~SmallObject() = default;
};

} // namespace halde
