/*
 * Runs small bodies on HdThread and checks its flags, exit code, stop request, destructor and
 * priority. A body is either a Runnable passed to Start or an override of Run, and its return
 * value becomes the exit code once Join has been called. Latches or a condition hold a body at a
 * known point while the test looks at the thread from outside. Runnables are declared before the
 * thread that uses them, so they still exist while its destructor waits.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "halde/HdThread.h"

namespace halde {
namespace {

class FunctionRunnable final : public HdThread::Runnable {
public:
    explicit FunctionRunnable(std::function<int(HdThread&)> body) : m_Body(std::move(body)) {}
    int Run(HdThread& thread) override { return m_Body(thread); }

private:
    std::function<int(HdThread&)> m_Body;
};

// A body that sleeps on its own condition until a stop request wakes it.
class StopWaiter final : public HdThread::Runnable {
public:
    // The mutex is held from setting m_Running until the wait gives it up. The predicate is tested
    // before sleeping, so a stop requested earlier ends the wait at once.
    int Run(HdThread& thread) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Running = true;
        m_Condition.notify_all();
        m_Condition.wait(lock, [&] { return thread.IsStopRequested(); });
        return 3;
    }

    // Runs on the thread that requests the stop. Taking the mutex means the body is either already
    // asleep or has yet to test the flag, so the notification cannot fall between the two.
    void OnWake(HdThread&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_WakeCount;
        m_Condition.notify_all();
    }

    // Returns only once the body has released the mutex by waiting, so a stop requested afterwards
    // has to wake it.
    void WaitUntilRunning()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [&] { return m_Running; });
    }

    int GetWakeCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_WakeCount;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Running = false;
    int m_WakeCount = 0;
};

// Polls instead of joining, because Join clears the flags the caller wants to read.
void WaitUntilFinished(const HdThread& thread)
{
    while (!thread.IsFinished()) std::this_thread::yield();
}

TEST(HdThreadTest, FlagsFollowTheLifecycleAndJoinTakesTheExitCode)
{
    std::latch running(1);
    // Keeps the body from returning, so that the started flag can be seen without the finished
    // one.
    std::latch release(1);
    HdThread* seenCurrent = nullptr;
    FunctionRunnable body([&](HdThread&) {
        seenCurrent = HdThread::GetCurrent();
        running.count_down();
        release.wait();
        return 7;
    });

    HdThread thread;
    EXPECT_EQ(thread.GetFlags(), 0u);
    ASSERT_TRUE(thread.Start(&body));
    running.wait();
    EXPECT_EQ(thread.GetFlags(), HdThread::kFlagStarted);
    // The exit code stays 0 until Join, even after the body has returned 7.
    EXPECT_EQ(thread.GetExitCode(), 0);

    release.count_down();
    WaitUntilFinished(thread);
    EXPECT_EQ(thread.GetFlags(), HdThread::kFlagStarted | HdThread::kFlagFinished);

    thread.Join();
    EXPECT_EQ(thread.GetExitCode(), 7);
    EXPECT_EQ(thread.GetFlags(), 0u);
    // Written by the body and read only after Join, which makes the plain pointer safe to share.
    EXPECT_EQ(seenCurrent, &thread);
    EXPECT_EQ(HdThread::GetCurrent(), nullptr) << "no HdThread body runs on the test's thread";
}

TEST(HdThreadTest, NeverStartedThreadDoesNotWaitAndClearsItsFlags)
{
    HdThread thread;
    thread.RequestStop(); // wakes the null runnable, which does nothing
    EXPECT_EQ(thread.GetFlags(), HdThread::kFlagStopRequested);
    EXPECT_EQ(&thread.GetRunnable(), &HdThread::NullRunnable::GetInstance());

    // Returns at once as there is no body to wait for, yet still clears the stop request.
    thread.Join();
    EXPECT_EQ(thread.GetFlags(), 0u);
    EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(HdThreadTest, RequestStopSetsTheFlagAndWakesTheBody)
{
    StopWaiter body;
    HdThread thread;
    ASSERT_TRUE(thread.Start(&body));
    body.WaitUntilRunning();

    thread.RequestStop();
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(body.GetWakeCount(), 1);

    thread.Join();
    EXPECT_EQ(thread.GetExitCode(), 3);
    EXPECT_EQ(thread.GetFlags(), 0u);
}

class AnswerThread final : public HdThread {
public:
    // Joins here because the override of Run must not outlive this class: once the base destructor
    // runs, a virtual call no longer reaches it.
    ~AnswerThread() override { Join(); }

protected:
    int Run() override { return 42; }
};

TEST(HdThreadTest, BodyComesFromTheRunnableOrAnOverriddenRun)
{
    // Without a runnable, the body is the null runnable, which ends with 0.
    HdThread nullBody;
    ASSERT_TRUE(nullBody.Start());
    nullBody.Join();
    EXPECT_EQ(nullBody.GetExitCode(), 0);

    AnswerThread answer;
    ASSERT_TRUE(answer.Start());
    answer.Join();
    EXPECT_EQ(answer.GetExitCode(), 42);
}

TEST(HdThreadTest, DestructorWaitsForTheBody)
{
    std::latch running(1);
    // A plain bool is enough, since it is read only after the destructor has waited for the body.
    bool returned = false;
    FunctionRunnable body([&](HdThread&) {
        running.count_down();
        std::this_thread::yield();
        returned = true;
        return 0;
    });
    {
        HdThread thread;
        ASSERT_TRUE(thread.Start(&body));
        // Makes sure the body has begun before the destructor runs at the end of the block.
        running.wait();
    }
    EXPECT_TRUE(returned);
}

// Bodies run at their starter's priority plus the offset, within -2..+2.
TEST(HdThreadTest, PriorityOffsetIsClampedToTheSystemRange)
{
    struct Case {
        int parentOffset;
        int childOffset;
        int expectedParent;
        int expectedChild;
    };
    // The child adds its offset to the parent's clamped priority: {1, 2} gives 1 + 2 = 3, cut to
    // 2, and {2, -4} gives -2. With {5, 0} the child inherits 2, not 5.
    const Case cases[] = {
        {0, 0, 0, 0},   {1, 0, 1, 1},    {5, 0, 2, 2},   {-5, 0, -2, -2},
        {1, 2, 1, 2},   {-1, -3, -1, -2}, {2, -4, 2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets " << c.parentOffset << ", " << c.childOffset);
        // Lies outside the range, so a body that never ran fails the comparison.
        int parentPriority = 99;
        int childPriority = 99;
        FunctionRunnable child([&](HdThread&) {
            childPriority = HdThread::GetCurrentPriority();
            return 0;
        });
        FunctionRunnable parent([&](HdThread&) {
            parentPriority = HdThread::GetCurrentPriority();
            // Destroyed as the parent's body returns, which waits for the child; joining the
            // parent therefore makes both results ready.
            HdThread inner;
            inner.Start(&child, c.childOffset);
            return 0;
        });
        HdThread thread;
        ASSERT_TRUE(thread.Start(&parent, c.parentOffset));
        thread.Join();
        EXPECT_EQ(parentPriority, c.expectedParent);
        EXPECT_EQ(childPriority, c.expectedChild);
    }
    EXPECT_EQ(HdThread::GetCurrentPriority(), 0);
}

} // namespace
} // namespace halde
