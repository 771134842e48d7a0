#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "halde/HdThread.h"

namespace halde {

// A fixed set of worker threads that run submitted jobs in submission order
// (first come, first started; they may finish in any order). The workers are
// started by the first job, wait on a predicate while the queue is empty, and
// are joined by SetThreadCount and the destructor, both of which let the
// queued jobs run first. A pool whose workers cannot be made runs every job
// on the submitting thread, so a job is never left unrun.
class HdThreadPool {
public:
    using Job = std::function<void()>;

    explicit HdThreadPool(int threadCount, std::size_t stackSize = 0);
    ~HdThreadPool();
    HdThreadPool(const HdThreadPool&) = delete;
    HdThreadPool& operator=(const HdThreadPool&) = delete;

    // Any thread. Jobs must not wait for jobs queued after them.
    void Submit(Job job);

    // Lets the current workers run the queued jobs and end, joins them, and
    // starts `threadCount` workers (at least one) with the next job.
    void SetThreadCount(int threadCount);
    int GetThreadCount() const;
    // Workers running now (0 until the first job).
    int GetStartedThreadCount() const;

private:
    class Worker;

    // With the lock held: starts the workers that are not running yet.
    // False when not even one could be made.
    bool StartWorkers();
    void StopWorkers();
    // One pass of a worker of the given generation: false once it is to end.
    bool RunNext(std::uint64_t generation);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::deque<Job> m_Jobs;
    std::vector<std::unique_ptr<Worker>> m_Workers;
    int m_ThreadCount;
    std::size_t m_StackSize;
    // Workers of older generations end once the queue is empty.
    std::uint64_t m_Generation = 0;
};

} // namespace halde
