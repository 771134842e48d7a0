#include "app/battle/PlayerControllerMissileHook.h"

namespace application {

// Children of the body and of its children all report to the body's hook.
halde::HdRefCountablePtr<PlayerController::MissileHook> PlayerController::CreateMissileHook(AnimObjHook& parent,
                                                                                            int category)
{
    auto* owner = dynamic_cast<AvatarHook*>(&parent);
    if (!owner) return {};
    return halde::MakeRefCounted<MissileHook>(halde::HdRefCountablePtr<AvatarHook>(owner), category);
}

} // namespace application
