#pragma once

#include <cstdint>

#include "app/anim/AnimObjHook.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerControllerAvatarHook.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The hook of an object that a fighter's body makes through its script:
// projectiles, effects and other children. It keeps its category and its
// owner, the body's hook, which gives the hooks of its own children. The
// projectile's own steps (joint, screen events, collision, drawing through
// the owner's draw methods) are not here yet: such an object lives and acts
// by its script only.
class PlayerController::MissileHook final : public AnimObjHook {
public:
    MissileHook(halde::HdRefCountablePtr<AvatarHook> owner, int category)
        : m_Category(category), m_Owner(std::move(owner))
    {
    }

    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override
    {
        m_Owner->GetChildHook(hook, obj, kind);
    }

    AvatarHook& GetOwner() const noexcept { return *m_Owner; }

    std::int32_t m_Category;

private:
    halde::HdRefCountablePtr<AvatarHook> m_Owner;
};

} // namespace application
