#include "app/io/IOJobQueue.h"

#include <utility>

namespace application {

namespace {

// The barrier job of a cancel: it runs nothing, but while it is queued or
// running the barrier cannot pass unnoticed even when no other job runs.
class NullJob final : public IOJobBase {
public:
    void Run() override {}
};

} // namespace

IOJobQueue& IOJobQueue::GetInstance()
{
    static IOJobQueue instance;
    return instance;
}

IOJobQueue::~IOJobQueue() { Shutdown(); }

void IOJobQueue::Enqueue(std::unique_ptr<IOJobBase> job)
{
    if (!job) return;
    halde::HdLockGuard guard(m_Lock);
    // A job refused after shutdown is not counted as outstanding: it will
    // never finish, so counting it would keep the count above zero for ever.
    if (IsShutDown()) {
        job.reset();
        return;
    }
    if (IsPaused()) {
        m_HeldList.push_back(std::move(job));
    } else {
        Push(std::move(job));
    }
    m_OutstandingCount.fetch_add(1, std::memory_order_acq_rel);
}

bool IOJobQueue::Push(std::unique_ptr<IOJobBase> job)
{
    {
        halde::HdLockGuard guard(m_Lock);
        if (!IsShutDown()) {
            m_QueuedCount.fetch_add(1, std::memory_order_acq_rel);
            m_RunList.push_back(std::move(job));
            m_JobCondition.NotifyAll();
            return true;
        }
    }
    job.reset();
    return false;
}

bool IOJobQueue::RunOne(const halde::HdThread& thread)
{
    std::unique_ptr<IOJobBase> job;
    {
        halde::HdLockGuard guard(m_Lock);
        while (m_RunList.empty()) {
            if (thread.IsStopRequested() || IsShutDown()) return false;
            m_JobCondition.Wait(guard);
        }
        job = std::move(m_RunList.front());
        m_RunList.pop_front();
        m_QueuedCount.fetch_sub(1, std::memory_order_acq_rel);
        m_RunningCount.fetch_add(1, std::memory_order_acq_rel);
    }
    job->Run();
    if (m_RunFinishingHook) m_RunFinishingHook();
    // The job lets go of what it holds (a load's state among it) before it
    // counts as finished: once nothing is outstanding, no job keeps a load
    // alive, and the next request of that file reads it afresh.
    job.reset();
    m_OutstandingCount.fetch_sub(1, std::memory_order_acq_rel);
    FinishRun();
    return true;
}

void IOJobQueue::FinishRun()
{
    // The paused test and the decrement happen together under the lock. Were
    // they two steps, a cancel between them would see this job still running,
    // and the job would then leave without passing the barrier: the queue
    // would stay paused for ever and the cancel's barrier thread would wait
    // for ever.
    halde::HdLockGuard guard(m_Lock);
    const std::int32_t running = m_RunningCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (!IsPaused()) return;
    if (running > 0) {
        // Waits for this barrier to pass, not for any wake-up: the count is
        // looked at under the lock the barrier passes under.
        const std::uint64_t passed = m_PassedBarrierCount;
        while (m_PassedBarrierCount == passed) m_ResumeCondition.Wait(guard);
        return;
    }
    // The last job running at the cancel has ended: release the held jobs in
    // their queuing order.
    m_Paused.store(0, std::memory_order_release);
    ++m_PassedBarrierCount;
    JobList held;
    held.swap(m_HeldList);
    for (std::unique_ptr<IOJobBase>& heldJob : held) Push(std::move(heldJob));
    m_ResumeCondition.NotifyAll();
}

void IOJobQueue::DiscardWaitingJobs()
{
    halde::HdLockGuard guard(m_Lock);
    // The lists are taken first, so that a destructor that enqueues a job
    // does not change a list while it is being emptied.
    JobList held;
    held.swap(m_HeldList);
    m_OutstandingCount.fetch_sub(static_cast<std::int32_t>(held.size()), std::memory_order_acq_rel);
    while (!held.empty()) held.pop_front();

    JobList queued;
    queued.swap(m_RunList);
    m_OutstandingCount.fetch_sub(m_QueuedCount.load(std::memory_order_acquire), std::memory_order_acq_rel);
    m_QueuedCount.store(0, std::memory_order_release);
    while (!queued.empty()) queued.pop_front();
}

void IOJobQueue::CancelAll()
{
    halde::HdLockGuard guard(m_Lock);
    DiscardWaitingJobs();
    // After shutdown no barrier job could ever run.
    if (IsShutDown()) return;
    m_Paused.store(1, std::memory_order_release);
    m_OutstandingCount.fetch_add(1, std::memory_order_acq_rel);
    // The barrier goes straight to the run list although the queue is paused.
    Push(std::make_unique<NullJob>());
}

void IOJobQueue::Shutdown()
{
    halde::HdLockGuard guard(m_Lock);
    DiscardWaitingJobs();
    m_FlgShutDown.store(true, std::memory_order_release);
    m_JobCondition.NotifyAll();
}

void IOJobQueue::WakeWaiters()
{
    // Taking the lock orders the wake after a waiter's look at its stop flag.
    halde::HdLockGuard guard(m_Lock);
    m_JobCondition.NotifyAll();
}

int IOJobQueue::GetHeldCount()
{
    halde::HdLockGuard guard(m_Lock);
    return static_cast<int>(m_HeldList.size());
}

} // namespace application
