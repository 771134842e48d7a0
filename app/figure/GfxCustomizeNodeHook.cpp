/*
 * Builds the target names that the hook and the portrait draw share, and reads the owning node
 * through a ref-counted proxy that may have no owner left.
 */
#include "app/figure/GfxCustomizeNodeHook.h"

namespace application {

GfxCustomizeNode::GfxCustomizeNodeHook::GfxCustomizeNodeHook(std::int32_t scene)
    : FigureHook(MakeTargetName(scene, "_src"), MakeTargetName(scene, "_darksmoke")),
      m_Proxy(halde::MakeRefCounted<HookProxy>())
{
}

std::string GfxCustomizeNode::GfxCustomizeNodeHook::MakeTargetName(std::int32_t scene, const char* suffix)
{
    // Widened first so that adding 1 cannot overflow; scene 0 gives "gfx_ui_dot1_1_src".
    return "gfx_ui_dot1_" + std::to_string(static_cast<std::int64_t>(scene) + 1) + suffix;
}

bool GfxCustomizeNode::GfxCustomizeNodeHook::ReadOwner(int& character, bool& alternative) const
{
    const GfxCustomizeNode* owner = m_Proxy->GetOwner();
    if (!owner) return false;
    character = owner->GetAvatarId();
    alternative = owner->IsAlternative();
    return true;
}

} // namespace application
