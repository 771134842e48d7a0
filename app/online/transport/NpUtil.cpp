#include "app/online/transport/NpUtil.h"

#include <algorithm>
#include <utility>

namespace application {

NpUtil::NpBasicEventDispatcher::NpBasicEventDispatcher()
{
    m_Pending.reserve(kPendingReserve);
    // The platform has nothing to wait for: the body returns at once and
    // the thread is joined here, so none is left running.
    if (m_Thread.Start(this)) m_Thread.Join();
    m_FlgThreadEnded = true;
}

NpUtil::NpBasicEventDispatcher::~NpBasicEventDispatcher() { m_Thread.Join(); }

int NpUtil::NpBasicEventDispatcher::Run(halde::HdThread& /*thread*/) { return 0; }

void NpUtil::NpBasicEventDispatcher::RemoveHandler(EventHandler& handler)
{
    m_Handlers.erase(std::remove(m_Handlers.begin(), m_Handlers.end(), &handler), m_Handlers.end());
}

void NpUtil::NpBasicEventDispatcher::Queue(Event event)
{
    std::lock_guard lock(m_CriticalSection);
    m_Pending.push_back(std::move(event));
}

void NpUtil::NpBasicEventDispatcher::Dispatch()
{
    std::vector<Event> events;
    events.reserve(kPendingReserve);
    {
        std::lock_guard lock(m_CriticalSection);
        ++m_BusyCount;
        events.swap(m_Pending);
        --m_BusyCount;
    }
    // Outside the lock: a handler may queue the next frame's events.
    for (EventHandler* handler : m_Handlers) {
        for (const Event& event : events) handler->HandleEvent(event);
    }
}

std::size_t NpUtil::NpBasicEventDispatcher::GetPendingCapacity() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Pending.capacity();
}

int NpUtil::NpBasicEventDispatcher::GetBusyCount() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_BusyCount;
}

NpUtil& NpUtil::GetInstance()
{
    static NpUtil instance;
    return instance;
}

NpUtil::NpUtil() { JoinRendererList(Renderer::kHookEndOfFrame); }

void NpUtil::OnRendererEvent(int /*code*/) { m_Dispatcher.Dispatch(); }

} // namespace application
