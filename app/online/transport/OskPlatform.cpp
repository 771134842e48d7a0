/*
 * Allocates blocks whose size is written just in front of them, so growing a block can copy its
 * old bytes without the caller naming their count; freeing steps back to the heap's own address.
 */
#include "app/online/transport/OskPlatform.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include <cstdlib>
#include <cstring>

namespace application {

namespace {

std::uint8_t* HeaderOf(void* block) { return static_cast<std::uint8_t*>(block) - OskPlatform::kBlockHeaderSize; }

std::uint8_t* SizeFieldOf(void* block) { return static_cast<std::uint8_t*>(block) - OskPlatform::kSizeFieldSize; }

} // namespace

void* OskPlatform::AllocateBlock(std::uint32_t size, std::uint32_t /*flags*/)
{
    // For 100 bytes the heap gives 116: the block starts at byte 16 and its size sits in bytes 12
    // to 15.
    auto* header = static_cast<std::uint8_t*>(std::malloc(kBlockHeaderSize + std::size_t{size}));
    if (!header) return nullptr;
    std::memset(header, 0, kBlockHeaderSize);
    std::uint8_t* block = header + kBlockHeaderSize;
    std::uint8_t* field = SizeFieldOf(block);
    online_wire::WriteU32({field, kSizeFieldSize}, 0, size);
    return block;
}

void* OskPlatform::ReallocateBlock(void* block, std::uint32_t size, std::uint32_t flags)
{
    if (!block) return AllocateBlock(size, flags);
    const std::uint32_t stored = GetBlockSize(block);
    // The stored size is left as it was: a 100-byte block asked down to 40 still counts 100, so
    // growing it to 90 returns it unmoved.
    if (stored >= size) return block;
    void* grown = AllocateBlock(size, flags);
    if (!grown) return nullptr;
    std::memcpy(grown, block, stored);
    FreeBlock(block);
    return grown;
}

void OskPlatform::FreeBlock(void* block)
{
    if (block) std::free(HeaderOf(block));
}

std::uint32_t OskPlatform::GetBlockSize(const void* block)
{
    const std::uint8_t* field = SizeFieldOf(const_cast<void*>(block));
    return online_wire::ReadU32({field, kSizeFieldSize}, 0);
}

} // namespace application
