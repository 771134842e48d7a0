/*
 * Checks the alignment of small-object blocks and the byte count their allocator keeps. Objects
 * are made through unique_ptr and through reference-counted pointers, so both ways of deleting
 * have to return the bytes they took.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde {
namespace {

struct Tiny : SmallObject {
    char m_Byte = 0;
};

struct Shared : SmallObject, HdRefCountable<Shared> {
    int m_Value = 0;
};

// Released through its base: the usage must fall by the derived size.
struct Wider : Shared {
    // Makes the object larger than Shared, so subtracting the base size on release would leave the
    // usage too high.
    double m_Extra[5] = {};
};

bool IsAligned16(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 16 == 0; }

TEST(SmallObjectTest, BlocksAre16ByteAligned)
{
    // Both vectors keep their objects alive, so each new one needs a block of its own.
    std::vector<std::unique_ptr<Tiny>> tinies;
    std::vector<HdRefCountablePtr<Shared>> shared;
    for (int i = 0; i < 8; ++i) {
        tinies.push_back(std::make_unique<Tiny>());
        shared.push_back(MakeRefCounted<Shared>());
        shared.push_back(MakeRefCounted<Wider>());
    }
    for (const auto& tiny : tinies) EXPECT_TRUE(IsAligned16(tiny.get()));
    for (const auto& object : shared) EXPECT_TRUE(IsAligned16(object.Get()));
}

TEST(SmallObjectTest, UsageRisesByTheObjectSizeAndFallsBack)
{
    // Other live objects may already be counted, so the checks compare differences.
    const std::int64_t before = SmallObjectAllocator::GetUsage();

    auto tiny = std::make_unique<Tiny>();
    EXPECT_EQ(SmallObjectAllocator::GetUsage(), before + static_cast<std::int64_t>(sizeof(Tiny)));
    HdRefCountablePtr<Shared> wider = MakeRefCounted<Wider>();
    EXPECT_EQ(SmallObjectAllocator::GetUsage(), before + static_cast<std::int64_t>(sizeof(Tiny) + sizeof(Wider)));

    tiny.reset();
    wider.Reset();
    EXPECT_EQ(SmallObjectAllocator::GetUsage(), before);
}

} // namespace
} // namespace halde
