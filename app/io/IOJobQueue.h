#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "app/io/IOJobBase.h"
#include "halde/HdRecursiveLock.h"
#include "halde/HdThread.h"
#include "halde/WaitCondition.h"

namespace application {

// The one queue of the four I/O threads: a first-in-first-out list of jobs
// with three further properties.
// - Paused: CancelAll discards every job not yet started and queues a barrier
//   job; jobs enqueued until every job that was running at the cancel (or the
//   barrier itself) has finished are held back, then released in their
//   queuing order. So nothing queued after a cancel runs beside a job that
//   was running at it. Loaders read IsPaused between pieces and give up.
// - Outstanding count: held, queued and running jobs together (scripts ask it
//   whether loading still goes on).
// - Shut down: final; jobs enqueued afterwards are deleted unrun.
// Idle I/O threads wait on the queue; they do not poll.
class IOJobQueue {
public:
    static IOJobQueue& GetInstance();

    IOJobQueue() = default;
    // Shuts the queue down, deleting the jobs that never ran.
    ~IOJobQueue();
    IOJobQueue(const IOJobQueue&) = delete;
    IOJobQueue& operator=(const IOJobQueue&) = delete;

    // Takes ownership. Any thread.
    void Enqueue(std::unique_ptr<IOJobBase> job);

    // Called by an I/O thread: waits until a job is queued, then runs it.
    // Returns false without running anything when the thread was asked to
    // stop or the queue is shut down: the thread is to end.
    bool RunOne(const halde::HdThread& thread);

    // Discards every job not yet started and pauses the queue until the jobs
    // running now have finished.
    void CancelAll();
    // Discards every job not yet started and refuses all later ones.
    void Shutdown();

    // Wakes the threads waiting for a job so that they look at their stop
    // flags again.
    void WakeWaiters();

    bool IsPaused() const noexcept { return m_Paused.load(std::memory_order_acquire) != 0; }
    bool IsShutDown() const noexcept { return m_FlgShutDown.load(std::memory_order_acquire); }
    std::int32_t GetOutstandingCount() const noexcept { return m_OutstandingCount.load(std::memory_order_acquire); }

    std::int32_t GetQueuedCount() const noexcept { return m_QueuedCount.load(std::memory_order_acquire); }
    std::int32_t GetRunningCount() const noexcept { return m_RunningCount.load(std::memory_order_acquire); }
    int GetHeldCount();

    // Tests: runs on the I/O thread between a job's Run and the accounting
    // of its finish, so that a test can place a cancel exactly there. Set
    // while no I/O thread runs.
    void SetRunFinishingHookForTesting(std::function<void()> hook) { m_RunFinishingHook = std::move(hook); }

private:
    using JobList = std::deque<std::unique_ptr<IOJobBase>>;

    // Appends to the run list, or deletes the job when shut down. Does not
    // count the job as outstanding. Returns whether it was queued.
    bool Push(std::unique_ptr<IOJobBase> job);
    // Deletes the held and queued jobs unrun and uncounts them.
    void DiscardWaitingJobs();
    // Accounts a job whose Run has returned; passes the barrier when it was
    // the last one running while paused.
    void FinishRun();

    halde::HdRecursiveLock m_Lock;
    // I/O threads that finished a job while paused wait here for the barrier.
    halde::WaitCondition m_ResumeCondition;
    // Barriers passed so far; guarded by the lock.
    std::uint64_t m_PassedBarrierCount = 0;
    // Idle I/O threads wait here for a job (or a stop request).
    halde::WaitCondition m_JobCondition;
    JobList m_RunList;
    JobList m_HeldList;
    std::atomic<bool> m_FlgShutDown{false};
    std::atomic<std::int32_t> m_QueuedCount{0};
    std::atomic<std::int32_t> m_OutstandingCount{0};
    std::atomic<std::int32_t> m_RunningCount{0};
    std::atomic<std::int32_t> m_Paused{0};
    std::function<void()> m_RunFinishingHook;
};

} // namespace application
