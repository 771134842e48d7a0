#pragma once

#include <memory>

#include "app/core/Renderer.h"
#include "halde/SmallObject.h"

namespace application {

// A listener of the Renderer's hook lists. It joins a list through one proxy
// per list; destroying the hook destroys its proxies, which leave their lists,
// so a destroyed hook is in no list.
class RendererHook {
public:
    RendererHook() = default;
    virtual ~RendererHook();
    RendererHook(const RendererHook&) = delete;
    RendererHook& operator=(const RendererHook&) = delete;

    virtual void OnRendererEvent(int code) = 0;

    // Makes a proxy for one more list; the caller links it.
    Renderer::HookProxy& AddProxy();

    // Joins a list of the program's Renderer or of the one given.
    void JoinRendererList(int code) { JoinRendererList(Renderer::GetInstance(), code); }
    void JoinRendererList(Renderer& renderer, int code) { renderer.LinkHook(AddProxy(), code); }

    // Leaves every list.
    void LeaveRendererLists();

private:
    std::unique_ptr<Renderer::HookProxy> m_ProxyChain;
};

class Renderer::HookProxy final : public halde::SmallObject, public RendererHookLink {
public:
    explicit HookProxy(RendererHook& owner) : m_Owner(&owner) {}
    // Leaves its list and destroys the rest of the chain.
    ~HookProxy() { Unlink(); }

    void Notify(int code) { m_Owner->OnRendererEvent(code); }

private:
    friend class RendererHook;

    std::unique_ptr<HookProxy> m_NextProxy;
    RendererHook* m_Owner;
};

} // namespace application
