#pragma once

#include <memory>

#include "app/core/RendererHook.h"
#include "halde/HdBiLinkable.h"
#include "halde/SmallObject.h"

namespace application {

// The platform notifier: objects that want the platform's notifications
// (the match layer among them) join one of its three listener lists. This
// platform has no user accounts, system dialogs or suspend states of its
// own: every user counts as signed in, no dialog or overlay is ever open,
// requests change nothing and no notification is ever delivered. Its main
// loop pass (hook 9) does nothing.
class PlatformNotify : public RendererHook {
public:
    static constexpr int kListenerListCount = 3;

    struct ListenerProxyLinkTag;
    using ListenerProxyLink = halde::HdBiLinkable<ListenerProxyLinkTag>;
    class ListenerProxy;

    // A receiver of platform notifications. It joins a list through one
    // proxy per list; destroying it destroys its proxies, which leave their
    // lists.
    class Listener {
    public:
        Listener();
        virtual ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        virtual void OnPlatformNotify(int code) = 0;

    private:
        friend class PlatformNotify;
        std::unique_ptr<ListenerProxy> m_ProxyChain;
    };

    class ListenerProxy final : public halde::SmallObject, public ListenerProxyLink {
    public:
        explicit ListenerProxy(Listener& listener) : m_Listener(&listener) {}
        // Destroys the rest of the chain, then leaves its list.
        ~ListenerProxy();
        ListenerProxy(const ListenerProxy&) = delete;
        ListenerProxy& operator=(const ListenerProxy&) = delete;

        void Notify(int code) { m_Listener->OnPlatformNotify(code); }

    private:
        friend class PlatformNotify;
        std::unique_ptr<ListenerProxy> m_NextProxy;
        Listener* m_Listener;
    };

    static PlatformNotify& GetInstance();

    ~PlatformNotify() override;

    // Joins list 0 to 2 with a new proxy of the listener; another list
    // number changes nothing.
    void AddListener(int list, Listener& listener);
    int GetListenerCount(int list) const;

    // The platform's operations, after the two hook slots.
    void OnRendererEvent(int code) override;
    virtual void OnMainPass() {}
    virtual bool IsSignedIn(int /*user*/) const { return true; }
    virtual bool IsGuestSignedIn(int /*user*/) const { return true; }
    virtual void OpenSignInDialog(int /*user*/) {}
    virtual bool IsSignInDialogOpen() const { return false; }
    virtual bool IsSignInChanged(int /*user*/) const { return false; }
    virtual bool IsSystemOverlayShown() const { return false; }
    virtual int GetPlatformState() const { return 0; }
    // Suspend state 0 is "pause", 1 "active"; sleep state 1 means the
    // system is kept from sleeping.
    virtual void SetSuspendMode(bool /*active*/) {}
    virtual int GetSuspendState() const { return 0; }
    virtual void SetNoSleep(bool /*noSleep*/) {}
    virtual int GetSleepState() const { return 0; }
    virtual void OpenControllerDialog() {}
    virtual bool IsControllerDialogOpen() const { return false; }

protected:
    PlatformNotify();

private:
    using ListenerList = halde::HdBiList<ListenerProxy, ListenerProxyLinkTag>;
    ListenerList m_Lists[kListenerListCount];
};

// This platform's notifier: the interface's answers throughout.
class PlatformNotifyImpl final : public PlatformNotify {
public:
    PlatformNotifyImpl() = default;
};

} // namespace application
