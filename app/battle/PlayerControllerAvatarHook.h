#pragma once

#include "app/anim/AnimObjHook.h"
#include "app/battle/PlayerController.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The body hook of a fighter. It reaches its controller only through its
// proxy; its slots (damage, joints, throws, gauges, mode levels, collision
// reactions) come with the fighter's body hook.
class PlayerController::AvatarHook : public AnimObjHook {
public:
    AvatarHook() : m_Proxy(halde::MakeRefCounted<HookProxy>()) {}

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }
    // Null once the controller was destroyed or made a newer hook.
    PlayerController* GetController() const noexcept { return m_Proxy->m_Controller; }

    // --- Frame steps, action events, moves, properties, script options ---
    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>&, AnimObj&, int) override {}

    // --- Collision reactions -----------------------------------------------

private:
    halde::HdRefCountablePtr<HookProxy> m_Proxy;
};

} // namespace application
