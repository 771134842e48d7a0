#include "app/io/WaitableEvent.h"

#include <chrono>

namespace application {

void WaitableEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FlgSignalled = true;
    }
    m_Condition.notify_all();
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
        ++m_PulseCount;
        m_FlgSignalled = false;
    }
    m_Condition.notify_all();
}

bool WaitableEvent::Wait(std::int64_t timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const std::uint64_t pulses = m_PulseCount;
    const auto woken = [&] { return m_FlgSignalled || m_PulseCount != pulses; };
    if (timeoutMilliseconds < 0) {
        m_Condition.wait(lock, woken);
        return true;
    }
    return m_Condition.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), woken);
}

bool WaitableEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FlgSignalled;
}

} // namespace application
