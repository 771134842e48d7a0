#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "app/io/IOJobBase.h"
#include "halde/HdThread.h"

namespace application {

// The one queue of the four I/O threads. Idle threads wait on it instead of
// spinning.
class IOJobQueue {
public:
    static IOJobQueue& GetInstance();

    IOJobQueue() = default;
    IOJobQueue(const IOJobQueue&) = delete;
    IOJobQueue& operator=(const IOJobQueue&) = delete;

    // Takes ownership; refused (the job is deleted) once the queue is shut
    // down. Returns whether the job was queued.
    bool Post(std::unique_ptr<IOJobBase> job);
    // Discards every queued job.
    void CancelAll();
    // Refuses further jobs and wakes every waiting thread.
    void Shutdown();
    bool IsShutDown() const;

    // Waits until a job is queued or the thread is asked to stop; returns the
    // job or null.
    std::unique_ptr<IOJobBase> WaitForJob(const halde::HdThread& thread);
    // Wakes every waiting thread without a job (a thread was told to stop).
    void WakeAll();

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::deque<std::unique_ptr<IOJobBase>> m_Jobs;
    bool m_FlgShutDown = false;
};

} // namespace application
