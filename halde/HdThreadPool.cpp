/*
 * Runs jobs on worker threads, taking them from the queue in the order they were submitted.
 * Workers are started by Submit, not by the constructor. Each belongs to a generation, and raising
 * the pool's number makes the older workers retire once the queue is empty.
 */
#include "halde/HdThreadPool.h"

#include <algorithm>

namespace halde {

class HdThreadPool::Worker final : public HdThread::Runnable {
public:
    Worker(HdThreadPool& pool, std::uint64_t generation, std::size_t stackSize)
        : m_Pool(&pool), m_Generation(generation), m_Thread(stackSize)
    {
    }
    ~Worker() override { m_Thread.Join(); }

    bool Start() { return m_Thread.Start(this); }
    void Join() { m_Thread.Join(); }

    int Run(HdThread&) override
    {
        while (m_Pool->RunNext(m_Generation)) {
        }
        return 0;
    }

private:
    HdThreadPool* m_Pool;
    std::uint64_t m_Generation;
    HdThread m_Thread;
};

HdThreadPool::HdThreadPool(int threadCount, std::size_t stackSize)
    : m_ThreadCount(std::max(1, threadCount)), m_StackSize(stackSize)
{
}

HdThreadPool::~HdThreadPool() { StopWorkers(); }

void HdThreadPool::Submit(Job job)
{
    // Dropped here, so the workers can call what they take without a test.
    if (!job) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The mutex is held, so a worker started here waits in RunNext until the job is queued.
        if (StartWorkers()) {
            m_Jobs.push_back(std::move(job));
            m_Condition.notify_one();
            return;
        }
    }
    // No worker could be started, so the caller runs the job itself, outside the lock so that it
    // may submit more.
    job();
}

// Call with m_Mutex held. One worker is enough to go on; a later Submit tries again for the rest.
bool HdThreadPool::StartWorkers()
{
    while (static_cast<int>(m_Workers.size()) < m_ThreadCount) {
        auto worker = std::make_unique<Worker>(*this, m_Generation, m_StackSize);
        if (!worker->Start()) break;
        m_Workers.push_back(std::move(worker));
    }
    return !m_Workers.empty();
}

bool HdThreadPool::RunNext(std::uint64_t generation)
{
    Job job;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [&] { return !m_Jobs.empty() || generation != m_Generation; });
        // A retired worker still runs what is queued before it ends.
        if (m_Jobs.empty()) return false;
        job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
    }
    // Run without the lock, so other workers can take jobs meanwhile.
    job();
    return true;
}

void HdThreadPool::StopWorkers()
{
    // The workers of the current generation retire; a job submitted
    // meanwhile starts workers of the next one, so it is never stranded.
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Swapped out so the joins happen without the mutex, which the workers need to finish. A
        // job must not get here, as its worker would join itself.
        workers.swap(m_Workers);
        ++m_Generation;
    }
    m_Condition.notify_all();
    workers.clear();
}

void HdThreadPool::SetThreadCount(int threadCount)
{
    // Returns after the old workers have ended; new ones start with the next Submit.
    StopWorkers();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ThreadCount = std::max(1, threadCount);
}

int HdThreadPool::GetThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ThreadCount;
}

int HdThreadPool::GetStartedThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Workers.size());
}

} // namespace halde
