/*
 * Keeps the notifier's listener lists. Each listener owns its proxies through a chain while the
 * lists only link them, so either side can be destroyed first.
 */
#include "app/onlinebase/PlatformNotify.h"

namespace application {

// Defined here, where ListenerProxy is complete, as the owning pointer needs to destroy it.
PlatformNotify::Listener::Listener() = default;

PlatformNotify::Listener::~Listener() = default;

PlatformNotify::ListenerProxy::~ListenerProxy()
{
    m_NextProxy.reset();
    Unlink();
}

PlatformNotify& PlatformNotify::GetInstance()
{
    static PlatformNotifyImpl instance;
    return instance;
}

PlatformNotify::PlatformNotify() { JoinRendererList(Renderer::kHookMainPass); }

PlatformNotify::~PlatformNotify()
{
    // Listeners may outlive the notifier, so their proxies are detached, not destroyed.
    for (ListenerList& list : m_Lists) list.UnlinkAll();
}

void PlatformNotify::AddListener(int list, Listener& listener)
{
    if (list < 0 || list >= kListenerListCount) return;
    auto proxy = std::make_unique<ListenerProxy>(listener);
    // The new proxy takes over the old chain before becoming its head; otherwise the assignment
    // below would destroy the earlier proxies. Joining a list twice adds two proxies.
    proxy->m_NextProxy = std::move(listener.m_ProxyChain);
    m_Lists[list].PushBack(*proxy);
    listener.m_ProxyChain = std::move(proxy);
}

int PlatformNotify::GetListenerCount(int list) const
{
    if (list < 0 || list >= kListenerListCount) return 0;
    return m_Lists[list].Count();
}

void PlatformNotify::OnRendererEvent(int /*code*/) { OnMainPass(); }

} // namespace application
