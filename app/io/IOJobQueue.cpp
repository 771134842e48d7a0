#include "app/io/IOJobQueue.h"

namespace application {

IOJobQueue& IOJobQueue::GetInstance()
{
    static IOJobQueue instance;
    return instance;
}

bool IOJobQueue::Post(std::unique_ptr<IOJobBase> job)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_FlgShutDown) return false;
        m_Jobs.push_back(std::move(job));
    }
    m_Condition.notify_one();
    return true;
}

void IOJobQueue::CancelAll()
{
    std::deque<std::unique_ptr<IOJobBase>> discarded;
    std::lock_guard<std::mutex> lock(m_Mutex);
    discarded.swap(m_Jobs);
}

void IOJobQueue::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FlgShutDown = true;
    }
    WakeAll();
}

bool IOJobQueue::IsShutDown() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FlgShutDown;
}

std::unique_ptr<IOJobBase> IOJobQueue::WaitForJob(const halde::HdThread& thread)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The stop flag is set before WakeAll takes the mutex, so testing it
    // under the mutex cannot miss a stop request.
    m_Condition.wait(lock, [&] { return !m_Jobs.empty() || thread.IsStopRequested(); });
    if (m_Jobs.empty()) return nullptr;
    std::unique_ptr<IOJobBase> job = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    return job;
}

void IOJobQueue::WakeAll()
{
    // Taking the mutex orders the wake after a waiter's test of its flag.
    { std::lock_guard<std::mutex> lock(m_Mutex); }
    m_Condition.notify_all();
}

} // namespace application
