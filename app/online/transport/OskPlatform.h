#pragma once

#include <cstddef>
#include <cstdint>

namespace application {

// The platform side of the online stack: the block allocator that the online
// device installs for the socket and session layers.
//
// Each block carries its size in the 4 bytes right before the address handed
// out (unsigned 32-bit, little-endian), so that a reallocation knows how much
// to keep. The header in front of a block is 16 bytes, the size in its last
// 4, so that every block is as aligned as the heap's own blocks.
class OskPlatform {
public:
    static constexpr std::size_t kBlockHeaderSize = 16;
    static constexpr std::size_t kSizeFieldSize = 4;
    static_assert(kBlockHeaderSize >= kSizeFieldSize && kBlockHeaderSize % alignof(std::max_align_t) == 0);

    virtual ~OskPlatform() = default;

    // A block of `size` bytes; null when the heap has none. The flags are
    // not used.
    static void* AllocateBlock(std::uint32_t size, std::uint32_t flags);
    // The same block while its stored size holds `size` bytes; otherwise a
    // new block with the old block's stored bytes copied, the old one freed.
    // Null for a null block is an allocation; on failure the old block stays.
    static void* ReallocateBlock(void* block, std::uint32_t size, std::uint32_t flags);
    // Null is ignored.
    static void FreeBlock(void* block);

    // The size stored in front of a block.
    static std::uint32_t GetBlockSize(const void* block);
};

} // namespace application
