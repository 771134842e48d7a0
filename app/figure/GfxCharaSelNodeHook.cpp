/*
 * Builds the render-target names of a figure and passes the node's character and alternative flag
 * to the figure's hook. The node is reached through the proxy, so the answer depends on whether an
 * owner is set.
 */
#include "app/figure/GfxCharaSelNodeHook.h"

namespace application {

GfxCharaSelNode::GfxCharaSelNodeHook::GfxCharaSelNodeHook(std::int32_t side, std::int32_t member)
    : FigureHook(MakeTargetName(side, member, "_src"), MakeSmokeTargetName(side)),
      m_Proxy(halde::MakeRefCounted<HookProxy>())
{
}

std::string GfxCharaSelNode::GfxCharaSelNodeHook::MakeTargetName(std::int32_t side, std::int32_t member,
                                                                  const char* suffix)
{
    // Widened before adding 1, so the largest int cannot overflow.
    return "gfx_ui_dot" + std::to_string(static_cast<std::int64_t>(side) + 1) + "_" +
           std::to_string(static_cast<std::int64_t>(member) + 1) + suffix;
}

std::string GfxCharaSelNode::GfxCharaSelNodeHook::MakeSmokeTargetName(std::int32_t side)
{
    return "gfx_ui_dot" + std::to_string(static_cast<std::int64_t>(side) + 1) + "_darksmoke";
}

bool GfxCharaSelNode::GfxCharaSelNodeHook::ReadOwner(int& character, bool& alternative) const
{
    const GfxCharaSelNode* owner = m_Proxy->GetOwner();
    // Without an owner both outputs keep their values.
    if (!owner) return false;
    character = owner->GetAvatarId();
    alternative = owner->IsAlternative();
    return true;
}

} // namespace application
