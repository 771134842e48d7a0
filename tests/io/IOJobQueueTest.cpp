#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOThread.h"

namespace application {
namespace {

using io_test::Gate;
using io_test::IOThreadSet;
using io_test::WaitUntil;

// What the jobs of one test did.
struct JobLog {
    std::mutex m_Mutex;
    std::vector<std::string> m_Started;
    std::atomic<int> m_RunCount{0};
    std::atomic<int> m_DeleteCount{0};

    std::vector<std::string> GetStarted()
    {
        std::lock_guard lock(m_Mutex);
        return m_Started;
    }
};

class RecordingJob final : public IOJobBase {
public:
    RecordingJob(std::string name, JobLog& log, Gate* gate = nullptr) : m_Name(std::move(name)), m_Log(&log), m_Gate(gate) {}
    ~RecordingJob() override { ++m_Log->m_DeleteCount; }

    // Set when Run is about to return.
    std::atomic<bool>* m_Returned = nullptr;
    // Read when Run starts.
    std::function<void()> m_OnStart;

    void Run() override
    {
        {
            std::lock_guard lock(m_Log->m_Mutex);
            m_Log->m_Started.push_back(m_Name);
        }
        if (m_OnStart) m_OnStart();
        if (m_Gate) m_Gate->Pass();
        ++m_Log->m_RunCount;
        if (m_Returned) *m_Returned = true;
    }

private:
    std::string m_Name;
    JobLog* m_Log;
    Gate* m_Gate;
};

std::unique_ptr<RecordingJob> MakeJob(const std::string& name, JobLog& log, Gate* gate = nullptr)
{
    return std::make_unique<RecordingJob>(name, log, gate);
}

// Held, queued and running jobs together, read while nothing moves.
int CountJobsInQueue(IOJobQueue& queue)
{
    return queue.GetHeldCount() + queue.GetQueuedCount() + queue.GetRunningCount();
}

TEST(IOJobQueueTest, JobsRunAndLeaveTheOutstandingCount)
{
    IOJobQueue queue;
    JobLog log;
    for (int i = 0; i < 5; ++i) queue.Enqueue(MakeJob("job", log));
    EXPECT_EQ(queue.GetOutstandingCount(), 5);
    EXPECT_EQ(queue.GetQueuedCount(), 5);

    IOThreadSet threads(queue, 2);
    ASSERT_TRUE(WaitUntil([&] { return log.m_DeleteCount == 5; }));
    EXPECT_EQ(log.m_RunCount, 5);
    EXPECT_EQ(queue.GetOutstandingCount(), 0);
    EXPECT_EQ(CountJobsInQueue(queue), 0);
}

// A job that notes, as it is deleted, how many jobs its queue still counts.
class CountingAtDeleteJob final : public IOJobBase {
public:
    CountingAtDeleteJob(IOJobQueue& queue, std::atomic<int>& counted) : m_Queue(&queue), m_Counted(&counted) {}
    ~CountingAtDeleteJob() override { *m_Counted = m_Queue->GetOutstandingCount(); }
    void Run() override {}

private:
    IOJobQueue* m_Queue;
    std::atomic<int>* m_Counted;
};

// A job is deleted, and lets go of what it holds, before it stops counting:
// once nothing is outstanding, no job holds anything alive.
TEST(IOJobQueueTest, AJobIsDeletedBeforeItLeavesTheOutstandingCount)
{
    IOJobQueue queue;
    std::atomic<int> counted{-1};
    queue.Enqueue(std::make_unique<CountingAtDeleteJob>(queue, counted));
    IOThreadSet threads(queue, 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
    EXPECT_EQ(counted, 1);
}

TEST(IOJobQueueTest, CancelOnAnIdleQueueCountsTheBarrierUntilItRuns)
{
    IOJobQueue queue;
    JobLog log;
    queue.Enqueue(MakeJob("discarded", log));
    queue.CancelAll();
    // The discarded job is deleted unrun; only the barrier job is left.
    EXPECT_EQ(log.m_DeleteCount, 1);
    EXPECT_EQ(log.m_RunCount, 0);
    EXPECT_TRUE(queue.IsPaused());
    EXPECT_EQ(queue.GetOutstandingCount(), 1);
    EXPECT_EQ(queue.GetQueuedCount(), 1);

    queue.Enqueue(MakeJob("held", log));
    EXPECT_EQ(queue.GetHeldCount(), 1);
    EXPECT_EQ(queue.GetOutstandingCount(), 2);

    IOThreadSet threads(queue, 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
    EXPECT_FALSE(queue.IsPaused());
    EXPECT_EQ(log.GetStarted(), std::vector<std::string>{"held"});
}

// The cancel lands after a job's Run but before its finish is counted: that
// job was the last one running at the cancel, so its finish passes the
// barrier and releases what was held.
TEST(IOJobQueueTest, CancelBetweenAJobsRunAndItsFinishIsPassedByThatFinish)
{
    IOJobQueue queue;
    JobLog log;
    bool cancelled = false;
    queue.SetRunFinishingHookForTesting([&] {
        if (std::exchange(cancelled, true)) return;
        queue.CancelAll();
        queue.Enqueue(MakeJob("after the cancel", log));
        EXPECT_EQ(queue.GetHeldCount(), 1);
    });
    queue.Enqueue(MakeJob("running", log));
    halde::HdThread thread; // RunOne reads only its stop flag
    ASSERT_TRUE(queue.RunOne(thread));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(queue.IsPaused()) << "the running job's finish passed the barrier";
    EXPECT_EQ(queue.GetHeldCount(), 0);
    EXPECT_EQ(queue.GetQueuedCount(), 2) << "the barrier and the released job";
    EXPECT_EQ(queue.GetOutstandingCount(), 2);

    ASSERT_TRUE(queue.RunOne(thread));
    ASSERT_TRUE(queue.RunOne(thread));
    EXPECT_EQ(log.GetStarted(), (std::vector<std::string>{"running", "after the cancel"}));
    EXPECT_EQ(queue.GetOutstandingCount(), 0);
}

TEST(IOJobQueueTest, HeldJobsRunInQueuingOrderAfterTheBarrier)
{
    IOJobQueue queue;
    JobLog log;
    Gate gate;
    IOThreadSet threads(queue, 1);
    queue.Enqueue(MakeJob("running", log, &gate));
    ASSERT_TRUE(WaitUntil([&] { return queue.GetRunningCount() == 1; }));

    queue.CancelAll();
    for (const char* name : {"first", "second", "third", "fourth"}) queue.Enqueue(MakeJob(name, log));
    EXPECT_EQ(queue.GetHeldCount(), 4);
    // One running, the barrier queued, four held.
    EXPECT_EQ(queue.GetOutstandingCount(), 6);
    EXPECT_EQ(CountJobsInQueue(queue), 6);

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
    EXPECT_EQ(log.GetStarted(), (std::vector<std::string>{"running", "first", "second", "third", "fourth"}));
    EXPECT_FALSE(queue.IsPaused());
}

TEST(IOJobQueueTest, JobsQueuedAfterACancelWaitForEveryJobThatWasRunning)
{
    IOJobQueue queue;
    JobLog log;
    Gate gateA;
    Gate gateB;
    std::atomic<bool> returnedA{false};
    std::atomic<bool> returnedB{false};
    IOThreadSet threads(queue, 3);
    auto jobA = MakeJob("a", log, &gateA);
    jobA->m_Returned = &returnedA;
    auto jobB = MakeJob("b", log, &gateB);
    jobB->m_Returned = &returnedB;
    queue.Enqueue(std::move(jobA));
    queue.Enqueue(std::move(jobB));
    ASSERT_TRUE(WaitUntil([&] { return queue.GetRunningCount() == 2; }));

    queue.CancelAll();
    std::atomic<bool> startedAfterBoth{false};
    auto held = MakeJob("held", log);
    held->m_OnStart = [&] { startedAfterBoth = returnedA && returnedB; };
    queue.Enqueue(std::move(held));

    // The barrier job may run on the idle thread, but the held job stays
    // held while A and B run.
    gateA.Open();
    ASSERT_TRUE(WaitUntil([&] { return returnedA.load(); }));
    EXPECT_TRUE(queue.IsPaused());
    EXPECT_EQ(queue.GetHeldCount(), 1);

    gateB.Open();
    ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
    EXPECT_TRUE(startedAfterBoth);
    EXPECT_FALSE(queue.IsPaused());
    EXPECT_EQ(log.m_RunCount, 3);
}

TEST(IOJobQueueTest, OutstandingCountReturnsToZeroAfterDoubleCancels)
{
    struct Case {
        const char* m_Name;
        bool m_JobRunning; // a job runs across both cancels
    };
    for (const Case& c : {Case{"idle queue", false}, Case{"job running", true}}) {
        SCOPED_TRACE(c.m_Name);
        IOJobQueue queue;
        JobLog log;
        Gate gate;
        auto threads = std::make_unique<IOThreadSet>(queue, c.m_JobRunning ? 1 : 0);
        if (c.m_JobRunning) {
            queue.Enqueue(MakeJob("running", log, &gate));
            ASSERT_TRUE(WaitUntil([&] { return queue.GetRunningCount() == 1; }));
        }
        queue.CancelAll();
        queue.Enqueue(MakeJob("held, then discarded", log));
        queue.CancelAll();
        // The second cancel discarded the first barrier and the held job.
        EXPECT_EQ(queue.GetHeldCount(), 0);
        EXPECT_EQ(queue.GetQueuedCount(), 1);
        EXPECT_EQ(queue.GetOutstandingCount(), c.m_JobRunning ? 2 : 1);
        EXPECT_EQ(queue.GetOutstandingCount(), CountJobsInQueue(queue));

        queue.Enqueue(MakeJob("after", log));
        if (c.m_JobRunning) {
            gate.Open();
        } else {
            threads = std::make_unique<IOThreadSet>(queue, 1);
        }
        ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
        EXPECT_FALSE(queue.IsPaused());
        EXPECT_EQ(log.GetStarted().back(), "after");
        threads.reset();
    }
}

TEST(IOJobQueueTest, JobsEnqueuedAfterShutdownAreDeletedUnrun)
{
    struct Case {
        const char* m_Name;
        bool m_CancelFirst; // shutdown finds the queue paused, as at program end
    };
    for (const Case& c : {Case{"running queue", false}, Case{"paused queue", true}}) {
        SCOPED_TRACE(c.m_Name);
        IOJobQueue queue;
        JobLog log;
        if (c.m_CancelFirst) queue.CancelAll();
        queue.Enqueue(MakeJob("queued", log));
        queue.Shutdown();
        EXPECT_EQ(log.m_DeleteCount, 1);
        EXPECT_TRUE(queue.IsShutDown());

        queue.Enqueue(MakeJob("late", log));
        EXPECT_EQ(log.m_DeleteCount, 2);
        EXPECT_EQ(log.m_RunCount, 0);
        EXPECT_EQ(queue.GetOutstandingCount(), 0);
        EXPECT_EQ(CountJobsInQueue(queue), 0);

        // Threads of a shut-down queue end by themselves.
        IOThreadSet threads(queue, 2);
        ASSERT_TRUE(WaitUntil([&] { return threads.HaveAllFinished(); }));
        EXPECT_EQ(log.m_RunCount, 0);
    }
}

TEST(IOJobQueueTest, IdleThreadsStopWhenAsked)
{
    IOJobQueue queue;
    IOThreadSet threads(queue, 4);
    EXPECT_FALSE(threads.HaveAllFinished());
    threads.Stop();
    EXPECT_EQ(queue.GetOutstandingCount(), 0);
}

// Each job ends just as cancels arrive. Were the paused test and the
// decrement of the running count two steps, a cancel falling between them
// would leave the queue paused for ever and a thread waiting at the barrier.
TEST(IOJobQueueTest, CancelsRacingWithEndingJobsNeverLeaveTheQueuePaused)
{
    IOJobQueue queue;
    JobLog log;
    IOThreadSet threads(queue, 4);
    constexpr int kRounds = 4000;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i) queue.Enqueue(MakeJob("tiny", log));
        if (round % 2 == 0) std::this_thread::yield();
        queue.CancelAll();
    }
    ASSERT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0 && !queue.IsPaused(); }))
        << "outstanding " << queue.GetOutstandingCount() << ", paused " << queue.IsPaused();

    std::atomic<bool> ran{false};
    auto last = MakeJob("last", log);
    last->m_Returned = &ran;
    queue.Enqueue(std::move(last));
    ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return queue.GetOutstandingCount() == 0; }));
}

} // namespace
} // namespace application
