#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace halde {
namespace {

// Counts its Dispose calls; Dispose still deletes, so the sanitizer sees any
// use after the last release.
template <class Counter>
class Tracked : public HdRefCountable<Tracked<Counter>, Counter> {
public:
    explicit Tracked(std::atomic<int>& disposeCount) : m_DisposeCount(disposeCount) {}

protected:
    void Dispose() override
    {
        m_DisposeCount.fetch_add(1);
        delete this;
    }

private:
    std::atomic<int>& m_DisposeCount;
};

template <class Counter>
class HdRefCountableTest : public testing::Test {};
using Counters = testing::Types<int, HdAtomicInt>;
TYPED_TEST_SUITE(HdRefCountableTest, Counters);

TYPED_TEST(HdRefCountableTest, DisposesOnceOnTheReleaseFromOneToZero)
{
    std::atomic<int> disposeCount{0};
    auto* object = new Tracked<TypeParam>(disposeCount);
    EXPECT_EQ(object->GetRefCount(), 1) << "the creator holds the first reference";

    for (int i = 0; i < 3; ++i) object->AddRef();
    for (int i = 0; i < 3; ++i) {
        object->Release();
        EXPECT_EQ(disposeCount, 0);
    }
    object->AddRef();
    object->Release();
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(disposeCount, 0);

    object->Release();
    EXPECT_EQ(disposeCount, 1);
}

// Tables that find objects without owning them take a reference only while
// the count is above 0; a disposed-of object is not revived.
TYPED_TEST(HdRefCountableTest, TryAddRefFailsOnceTheCountReachedZero)
{
    class Kept : public HdRefCountable<Kept, TypeParam> {
    protected:
        void Dispose() override {} // left alive, so that the count can be read
    };
    Kept object;
    ASSERT_TRUE(object.TryAddRef());
    EXPECT_EQ(object.GetRefCount(), 2);
    object.Release();
    object.Release();
    EXPECT_EQ(object.GetRefCount(), 0);
    EXPECT_FALSE(object.TryAddRef());
    EXPECT_EQ(object.GetRefCount(), 0);
}

// Every thread holds one reference and churns through more; whichever thread
// drops the last reference disposes, exactly once.
TEST(HdRefCountableAtomicTest, ConcurrentAddRefAndReleaseDisposeExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> disposeCount{0};
    auto* object = new Tracked<HdAtomicInt>(disposeCount);

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        object->AddRef();
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                object->AddRef();
                object->Release();
            }
            object->Release();
        });
    }
    object->Release(); // the creator's reference
    go.store(true);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(disposeCount, 1);
}

} // namespace
} // namespace halde
