// Queueing and taking input words runs every frame for both fighters and
// must not allocate: this binary counts every global allocation.

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "AiTestSupport.h"

namespace {

// Off except around the measured stretches, so that gtest's and the fixture's own allocations stay
// out of the count.
std::atomic<bool> g_FlgCounting{false};
std::atomic<int> g_Allocations{0};

// Every operator new below ends here, so one place does the counting and the null check; like the
// standard operators it throws rather than return null.
void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    if (g_FlgCounting.load(std::memory_order_relaxed)) g_Allocations.fetch_add(1, std::memory_order_relaxed);
    // std::aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at alignment
    // 32 become (40 + 31) / 32 * 32 = 64.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    // A request for zero bytes still asks for a real block, so a null result can only mean
    // failure.
    void* block = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, rounded ? rounded : alignment)
                                                        : std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

} // namespace

void* operator new(std::size_t size) { return CountedAllocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return CountedAllocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAllocate(size, static_cast<std::size_t>(alignment));
}
// Blocks from malloc and aligned_alloc are both released by free, so the size and alignment
// overloads can ignore their extra arguments.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace application {
namespace {

class ScriptAIAllocationTest : public tarn_test::AiFixture {};

TEST_F(ScriptAIAllocationTest, QueueingAndTakingWordsAllocateNothing)
{
    RunScripts("function SetAvatar() end\nfunction AIThread() while true do coroutine.yield() end end\n");
    ai_detail::ScriptAI& ai = MakeAi(1);
    // Reset after the scripts are loaded and the AI is made, so setup is not measured.
    g_Allocations = 0;
    g_FlgCounting = true;
    for (int frame = 0; frame < 100; ++frame) {
        ai.PushCommand(nullptr, 1 + frame % 8);
        ai.PopInput();
        ai.PopInput();
    }
    // More words than the queue holds, so the full-buffer path and taking from an empty queue are
    // measured too.
    for (int i = 0; i < 5000; ++i) ai.PushCommand(nullptr, 2);
    for (int i = 0; i < 5000; ++i) ai.PopInput();
    g_FlgCounting = false;
    EXPECT_EQ(g_Allocations.load(), 0);
    // The counter does count.
    g_FlgCounting = true;
    // The count is not reset first, so the 1 expected here builds on the 0 checked above.
    auto probe = std::make_unique<int>(1);
    g_FlgCounting = false;
    EXPECT_EQ(g_Allocations.load(), 1);
}

} // namespace
} // namespace application
