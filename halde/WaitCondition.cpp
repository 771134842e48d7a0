#include "halde/WaitCondition.h"

namespace halde {

void WaitCondition::Wait(HdLockGuard& guard)
{
    std::unique_lock<std::mutex> inner(m_Mutex);
    const std::uint64_t generation = m_Generation;
    ++m_WaitingCount;
    // The inner mutex is held from reading the generation until the wait
    // begins, so a NotifyAll between releasing the guard's lock and waiting
    // cannot be lost.
    const int depth = guard.GetLock().UnlockAll();
    m_Condition.wait(inner, [&] { return m_Generation != generation; });
    inner.unlock();
    guard.GetLock().RelockTo(depth);
}

void WaitCondition::NotifyAll()
{
    std::lock_guard<std::mutex> inner(m_Mutex);
    if (m_WaitingCount == 0) return;
    m_WaitingCount = 0;
    ++m_Generation;
    m_Condition.notify_all();
}

int WaitCondition::GetWaitingCount() const
{
    std::lock_guard<std::mutex> inner(m_Mutex);
    return m_WaitingCount;
}

} // namespace halde
