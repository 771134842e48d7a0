#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "halde/HdThreadPool.h"

namespace halde {
namespace {

// Counts arrivals and lets everyone go once `count` have arrived. The
// deadline only keeps a broken pool from hanging the suite.
class Rendezvous {
public:
    explicit Rendezvous(int count) : m_Count(count) {}
    bool ArriveAndWait()
    {
        std::unique_lock lock(m_Mutex);
        if (++m_Arrived == m_Count) m_Condition.notify_all();
        return m_Condition.wait_for(lock, std::chrono::seconds(60), [&] { return m_Arrived >= m_Count; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    int m_Count;
    int m_Arrived = 0;
};

// As many jobs as workers can only all finish when they run at the same
// time; the workers start with the first job, not before.
TEST(HdThreadPoolTest, WorkersStartWithTheFirstJobAndRunJobsAtTheSameTime)
{
    for (const int threads : {1, 3}) {
        HdThreadPool pool(threads);
        EXPECT_EQ(pool.GetStartedThreadCount(), 0);
        Rendezvous all(threads);
        std::atomic<int> met{0};
        for (int i = 0; i < threads; ++i) {
            pool.Submit([&] {
                if (all.ArriveAndWait()) ++met;
            });
        }
        pool.SetThreadCount(threads);
        EXPECT_EQ(met.load(), threads);
        EXPECT_EQ(pool.GetStartedThreadCount(), 0);
    }
}

// Jobs from several threads, with the pool resized and destroyed while
// jobs are queued: every job runs exactly once.
TEST(HdThreadPoolTest, EveryJobRunsOnceAcrossResizesAndDestruction)
{
    constexpr int kSubmitters = 3;
    constexpr int kJobsEach = 2000;
    std::vector<std::atomic<int>> runs(kSubmitters * kJobsEach);
    {
        HdThreadPool pool(2);
        std::vector<std::thread> submitters;
        for (int s = 0; s < kSubmitters; ++s) {
            submitters.emplace_back([&, s] {
                for (int i = 0; i < kJobsEach; ++i) pool.Submit([&runs, index = s * kJobsEach + i] { ++runs[index]; });
            });
        }
        pool.SetThreadCount(4);
        pool.SetThreadCount(1);
        for (std::thread& submitter : submitters) submitter.join();
    }
    int wrong = 0;
    for (const std::atomic<int>& count : runs) wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace halde
