/*
 * Tests weak references to a reference-counted object, first alone and then with threads.
 * MakeWeakRef gives a holder of a separate proxy; Lock on that proxy either adds a strong
 * reference, which the caller must Release, or returns null once the object is gone. Counted adds
 * up its destructor runs in a counter outside the object, so the tests can see when and how often
 * it was deleted.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/io/ThreadSafeWeakSupportRefCountable.h"

namespace application::filecontents_detail {
namespace {

class Counted final : public ThreadSafeWeakSupportRefCountable {
public:
    explicit Counted(std::atomic<int>& deletions) : m_Deletions(&deletions) {}
    ~Counted() override { ++*m_Deletions; }

private:
    std::atomic<int>* m_Deletions;
};

TEST(ThreadSafeWeakSupportRefCountableTest, WeakReferenceLocksOnlyWhileTheObjectLives)
{
    std::atomic<int> deletions{0};
    auto* object = new Counted(deletions);
    ThreadSafeWeakSupportRefCountable::WeakRef weak = object->MakeWeakRef();
    EXPECT_TRUE(weak->IsAlive());

    ThreadSafeWeakSupportRefCountable* locked = weak->Lock();
    EXPECT_EQ(locked, object);
    // The reference the object was created with, plus the one that Lock added.
    EXPECT_EQ(object->GetRefCount(), 2);
    locked->Release();

    object->Release();
    EXPECT_EQ(deletions, 1);
    // The proxy outlives the object for its weak holder.
    EXPECT_FALSE(weak->IsAlive());
    EXPECT_EQ(weak->Lock(), nullptr);
}

// Lockers race with the release of the last strong reference: each either
// gets the live object or null, and the object is deleted exactly once.
TEST(ThreadSafeWeakSupportRefCountableTest, LockRacingWithTheLastReleaseIsSafe)
{
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> deletions{0};
        auto* object = new Counted(deletions);
        ThreadSafeWeakSupportRefCountable::WeakRef weak = object->MakeWeakRef();
        // Holds started lockers back, so that their calls can overlap the release below.
        std::atomic<bool> go{false};
        std::vector<std::thread> lockers;
        for (int i = 0; i < 3; ++i) {
            lockers.emplace_back([&weak, &go] {
                while (!go) std::this_thread::yield();
                for (int n = 0; n < 50; ++n) {
                    if (ThreadSafeWeakSupportRefCountable* locked = weak->Lock()) locked->Release();
                }
            });
        }
        go = true;
        object->Release();
        // A locker may hold the last strong reference and delete the object itself, so the count
        // is final only after the joins.
        for (std::thread& locker : lockers) locker.join();
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(weak->Lock(), nullptr);
    }
}

} // namespace
} // namespace application::filecontents_detail
