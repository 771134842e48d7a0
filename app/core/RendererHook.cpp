/*
 * Keeps a hook's proxies in an owning chain, so dropping the head takes the hook out of every
 * list.
 */
#include "app/core/RendererHook.h"

namespace application {

RendererHook::~RendererHook() { LeaveRendererLists(); }

Renderer::HookProxy& RendererHook::AddProxy()
{
    auto proxy = std::make_unique<Renderer::HookProxy>(*this);
    Renderer::HookProxy& added = *proxy;
    // Finds the empty link at the tail.
    std::unique_ptr<Renderer::HookProxy>* end = &m_ProxyChain;
    while (*end) end = &(*end)->m_NextProxy;
    *end = std::move(proxy);
    return added;
}

void RendererHook::LeaveRendererLists() { m_ProxyChain.reset(); }

} // namespace application
