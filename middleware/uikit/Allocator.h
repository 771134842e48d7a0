#pragma once

#include <cstddef>

namespace middleware::uikit {

// Memory figures of an allocator.
struct AllocatorStats {
    std::size_t m_AllocCount = 0;
    std::size_t m_FreeCount = 0;
};

// The kit's general allocator. The Lua states of movie loading and of movie
// instances take their memory from the installed one.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void Free(void* block) = 0;
    virtual void* Alloc(std::size_t size) = 0;
    virtual void* Realloc(void* block, std::size_t newSize) = 0;
    virtual void FreeAligned(void* block) = 0;
    virtual void* AllocAligned(std::size_t size, std::size_t alignment) = 0;
    virtual const AllocatorStats* GetStats() const = 0;
};

// The kit's debug allocator: the same operations with the block kind and the
// source position of the request.
class DebugAllocator {
public:
    virtual ~DebugAllocator() = default;
    virtual void Free(void* block) = 0;
    virtual void* Alloc(std::size_t size, int blockKind, const char* file, unsigned line) = 0;
    virtual void* Realloc(void* block, std::size_t newSize, int blockKind, const char* file, unsigned line) = 0;
    virtual void FreeAligned(void* block) = 0;
    virtual void* AllocAligned(std::size_t size, std::size_t alignment, int blockKind, const char* file,
                               unsigned line) = 0;
    virtual const AllocatorStats* GetStats() const = 0;
};

// The installed allocators. The general one is the C library's until the
// program installs another; install before the first movie loads.
Allocator& GetAllocator() noexcept;
void SetAllocator(Allocator* allocator) noexcept;
DebugAllocator* GetDebugAllocator() noexcept;
void SetDebugAllocator(DebugAllocator* allocator) noexcept;

} // namespace middleware::uikit
