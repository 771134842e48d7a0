#pragma once

#include <cstdint>
#include <string>

#include "app/figure/FigureHook.h"
#include "app/figure/GfxCharaSelNode.h"

namespace application {

// The hook of a select-screen figure: its images go into the slot's
// "gfx_ui_dot" P "_" M "_src" target, the bosses' smoke into the side's
// "gfx_ui_dot" P "_darksmoke". It reads the node's character and
// alternative flag through its proxy, which it makes without owner; the
// node sets and clears the owner.
class GfxCharaSelNode::GfxCharaSelNodeHook final : public figure_detail::FigureHook {
public:
    GfxCharaSelNodeHook(std::int32_t side, std::int32_t member);

    // "gfx_ui_dot" P "_" M suffix, P = side + 1 and M = member + 1.
    static std::string MakeTargetName(std::int32_t side, std::int32_t member, const char* suffix);
    static std::string MakeSmokeTargetName(std::int32_t side);

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }

protected:
    bool ReadOwner(int& character, bool& alternative) const override;

private:
    halde::HdRefCountablePtr<HookProxy> m_Proxy;
};

} // namespace application
