/*
 * Passes owned tasks from posting threads to the one that drains them. A semaphore counts free
 * slots, a lock guards the deque, and each removed task gives its slot back.
 */
#include "app/core/RendererTaskQueue.h"

namespace application {

RendererTaskQueue::~RendererTaskQueue() { DiscardAll(); }

void RendererTaskQueue::Post(std::unique_ptr<RendererCallable> task)
{
    // Taken before the lock: a poster waiting here with the lock held would keep RunAll from
    // freeing a slot.
    m_Slots.acquire();
    halde::HdLockGuard guard(m_Lock);
    m_Tasks.push_back(std::move(task));
}

void RendererTaskQueue::RunAll(halde::HdDevice* device)
{
    {
        halde::HdLockGuard guard(m_Lock);
        while (!m_Tasks.empty()) {
            // A task may post further tasks from this thread: take it out of
            // the queue before running it.
            std::unique_ptr<RendererCallable> task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
            task->Call(device);
            task.reset();
            // Released after the call, so a running task still occupies a slot.
            m_Slots.release();
        }
    }
    m_Condition.NotifyAll();
}

void RendererTaskQueue::DiscardAll()
{
    {
        halde::HdLockGuard guard(m_Lock);
        while (!m_Tasks.empty()) {
            m_Tasks.pop_front();
            m_Slots.release();
        }
    }
    m_Condition.NotifyAll();
}

int RendererTaskQueue::GetPendingCount()
{
    halde::HdLockGuard guard(m_Lock);
    return static_cast<int>(m_Tasks.size());
}

} // namespace application
