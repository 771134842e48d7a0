#pragma once

#include <cstdint>

#include "app/figure/FigurePortraitDraw.h"
#include "app/figure/GfxCustomizeNode.h"

namespace application {

// The customize figure's portrait pass: "gfx_ui_dot1_" n "_src" into
// "gfx_ui_dot1_" n "_dst" with the "fighter_edge" outline and no tint
// (pixel-shader register 1 is cleared, so the draw never shows a colour
// another draw left there).
class GfxCustomizeNode::Draw final : public figure_detail::FigurePortraitDraw {
public:
    static constexpr int kEdgeRegister = 1;

    Draw(halde::HdDevice* device, std::int32_t scene);

    void Execute(halde::HdDevice& device) override;

    std::int32_t GetScene() const noexcept { return m_Scene; }

private:
    std::int32_t m_Scene;
};

} // namespace application
