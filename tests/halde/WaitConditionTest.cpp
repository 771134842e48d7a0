#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "halde/HdRecursiveLock.h"
#include "halde/WaitCondition.h"

namespace halde {
namespace {

void WaitForWaiters(const WaitCondition& condition, int count)
{
    while (condition.GetWaitingCount() != count) std::this_thread::yield();
}

// Waiters hold the lock one or two levels deep; a waiter must drop every level
// (or the notifier could not take the lock) and get back the same depth.
TEST(WaitConditionTest, NotifyAllWakesEveryWaiterAtItsOwnLockDepth)
{
    constexpr int kWaiters = 4;
    HdRecursiveLock lock;
    WaitCondition condition;
    int woken = 0;
    std::vector<int> depthAfterWait(kWaiters, 0);

    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            const auto waitOn = [&](HdLockGuard& guard) {
                condition.Wait(guard);
                depthAfterWait[i] = lock.GetDepth();
                ++woken;
            };
            HdLockGuard outer(lock);
            if (i % 2 == 0) {
                waitOn(outer);
            } else {
                HdLockGuard inner(lock);
                waitOn(inner);
            }
        });
    }
    WaitForWaiters(condition, kWaiters);
    {
        HdLockGuard guard(lock);
        EXPECT_EQ(woken, 0);
        condition.NotifyAll();
        EXPECT_EQ(condition.GetWaitingCount(), 0);
    }
    for (std::thread& waiter : waiters) waiter.join();

    EXPECT_EQ(woken, kWaiters);
    EXPECT_EQ(depthAfterWait, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(lock.GetDepth(), 0);
}

TEST(WaitConditionTest, NotifyAllWithoutWaitersIsNotKeptForLaterWaiters)
{
    HdRecursiveLock lock;
    WaitCondition condition;
    condition.NotifyAll();
    condition.NotifyAll();
    EXPECT_EQ(condition.GetWaitingCount(), 0);

    bool returned = false;
    std::thread waiter([&] {
        HdLockGuard guard(lock);
        condition.Wait(guard);
        returned = true;
    });
    WaitForWaiters(condition, 1);
    {
        HdLockGuard guard(lock);
        EXPECT_FALSE(returned) << "an earlier NotifyAll must not release a later waiter";
        EXPECT_EQ(condition.GetWaitingCount(), 1);
        condition.NotifyAll();
    }
    waiter.join();
    EXPECT_TRUE(returned);
}

// Two threads hand a turn back and forth; a wake-up lost between dropping the
// lock and starting to wait would hang the exchange.
TEST(WaitConditionTest, AlternatingThreadsNeverLoseAWakeUp)
{
    constexpr int kTurnsEach = 500;
    HdRecursiveLock lock;
    WaitCondition condition;
    int turn = 0;

    const auto play = [&](int side) {
        for (int i = 0; i < kTurnsEach; ++i) {
            HdLockGuard guard(lock);
            while (turn % 2 != side) condition.Wait(guard);
            ++turn;
            condition.NotifyAll();
        }
    };
    std::thread other(play, 1);
    play(0);
    other.join();

    EXPECT_EQ(turn, 2 * kTurnsEach);
}

} // namespace
} // namespace halde
