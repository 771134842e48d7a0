#pragma once

#include <cstdint>
#include <string>

#include "app/figure/FigureHook.h"
#include "app/figure/GfxCustomizeNode.h"

namespace application {

// The hook of the customize figure: as the select-screen figures' hook,
// drawing into "gfx_ui_dot1_" n "_src" and, for the bosses' smoke,
// "gfx_ui_dot1_" n "_darksmoke" (n = scene + 1).
class GfxCustomizeNode::GfxCustomizeNodeHook final : public figure_detail::FigureHook {
public:
    explicit GfxCustomizeNodeHook(std::int32_t scene);

    // "gfx_ui_dot1_" n suffix.
    static std::string MakeTargetName(std::int32_t scene, const char* suffix);

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }

protected:
    bool ReadOwner(int& character, bool& alternative) const override;

private:
    halde::HdRefCountablePtr<HookProxy> m_Proxy;
};

} // namespace application
