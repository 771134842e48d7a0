#pragma once

#include <memory>

#include "halde/HdBiLinkable.h"

namespace application {

class InputRoot;
struct InputHookLinkTag;

// A receiver of the input root's per-frame steps. A hook joins the front of
// its root's list when it is built, so the root calls the most recently built
// hook first; it leaves when it is destroyed, also during its own call.
class InputHook {
public:
    // The hook's place in a root's list; owned by the hook, so that a hook
    // outliving its root still has a link to leave.
    class Link final : public halde::HdBiLinkable<InputHookLinkTag> {
    public:
        explicit Link(InputHook& owner) noexcept : m_Owner(&owner) {}
        ~Link() { Unlink(); }
        InputHook& GetOwner() const noexcept { return *m_Owner; }

    private:
        InputHook* m_Owner;
    };

    // Joins the program's input root.
    InputHook();
    explicit InputHook(InputRoot& root);
    virtual ~InputHook();
    InputHook(const InputHook&) = delete;
    InputHook& operator=(const InputHook&) = delete;

    // Frame start, after the devices were polled.
    virtual void OnInputFrame(InputRoot& root) = 0;
    // Each catch-up pass.
    virtual void OnExtraFrame(InputRoot& root) = 0;
    // A cabinet's coin events; the root never calls them on this platform.
    virtual void OnCoinIn(InputRoot& /*root*/, int /*side*/, int /*coinSlot*/, int /*count*/) {}
    virtual void OnServiceCoin(InputRoot& /*root*/, int /*value*/) {}

private:
    std::unique_ptr<Link> m_Link;
};

} // namespace application
