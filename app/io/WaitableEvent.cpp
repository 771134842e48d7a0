/*
 * Puts threads to sleep until another thread signals or pulses the event, with one mutex and
 * condition variable for each event. A signal is a flag that stays up, while a pulse is a step of
 * a counter. Wait and WaitAndReset note the counter under the mutex before sleeping and wake when
 * the flag is up or the counter has moved. The observer shared by all events is called with the
 * mutex released.
 */
#include "app/io/WaitableEvent.h"

namespace application {

std::atomic<WaitableEvent::WaitObserver*> WaitableEvent::s_Observer{nullptr};

void WaitableEvent::SetWaitObserverForTesting(WaitObserver* observer)
{
    s_Observer.store(observer, std::memory_order_release);
}

void WaitableEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FlgSignalled = true;
    }
    m_Condition.notify_all();
    NoteSignalled();
}

void WaitableEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FlgSignalled = false;
}

void WaitableEvent::Pulse()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A waiter that noted 4 finds 5 here and leaves, although the flag is down again by the
        // time it gets the mutex.
        ++m_PulseCount;
        m_FlgSignalled = false;
    }
    m_Condition.notify_all();
    NoteSignalled();
}

bool WaitableEvent::Wait(std::int64_t timeoutMilliseconds)
{
    NoteWaitBegins();
    bool woken;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const std::uint64_t pulses = m_PulseCount;
        woken = WaitLocked(
            lock, [&] { return m_FlgSignalled || m_PulseCount != pulses; }, timeoutMilliseconds);
    }
    NoteWaitEnds(woken);
    return woken;
}

bool WaitableEvent::WaitAndReset(std::int64_t timeoutMilliseconds)
{
    NoteWaitBegins();
    bool woken;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const std::uint64_t pulses = m_PulseCount;
        woken = WaitLocked(
            lock, [&] { return m_FlgSignalled || m_PulseCount != pulses; }, timeoutMilliseconds);
        // Still under the mutex, so no Set can slip in between waking and clearing. When one Set
        // wakes several such waiters, the first clears the flag and the others sleep on.
        m_FlgSignalled = false;
    }
    NoteWaitEnds(woken);
    return woken;
}

bool WaitableEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FlgSignalled;
}

void WaitableEvent::NoteWaitBegins()
{
    if (WaitObserver* observer = s_Observer.load(std::memory_order_acquire)) observer->OnWaitBegins(*this);
}

void WaitableEvent::NoteWaitEnds(bool woken)
{
    if (WaitObserver* observer = s_Observer.load(std::memory_order_acquire)) observer->OnWaitEnds(*this, woken);
}

void WaitableEvent::NoteSignalled()
{
    if (WaitObserver* observer = s_Observer.load(std::memory_order_acquire)) observer->OnSignalled(*this);
}

} // namespace application
