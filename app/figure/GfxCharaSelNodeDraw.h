#pragma once

#include <array>
#include <cstdint>

#include "app/figure/FigurePortraitDraw.h"
#include "app/figure/GfxCharaSelNode.h"

namespace application {

// The portrait pass of a select-screen figure: the slot's "_src" picture
// into its "_dst" target, tinted with the side's edge colour (pixel-shader
// register 1: red for side 0, blue for the other, a quarter strong on the
// character-select screen and half on the order-select screen). A choice
// makes it flash: on the order-select screen the colour holds for 10 frames
// and fades out over about 40 more; on the character-select screen it stays.
// A full team turns it green (the fixed look).
class GfxCharaSelNode::Draw final : public figure_detail::FigurePortraitDraw {
public:
    static constexpr int kEdgeRegister = 1;
    static constexpr float kFlashStart = 1.25f;
    static constexpr float kFlashStep = 0.025f;

    Draw(halde::HdDevice* device, std::int32_t side, std::int32_t member, std::int32_t scene,
         SceneShaderMatrixPtr matrix);

    void SetFixedLook() noexcept;
    void StartFlash() noexcept;
    void Execute(halde::HdDevice& device) override;

    // The colour register 1 gets: the edge colour times min(flash, 1).
    std::array<float, 4> GetTint() const noexcept;
    const std::array<float, 4>& GetEdgeColor() const noexcept { return m_EdgeColor; }
    float GetFlash() const noexcept { return m_Flash; }
    bool IsFlashing() const noexcept { return m_FlgFlash; }

private:
    std::int32_t m_Scene;
    std::array<float, 4> m_EdgeColor;
    float m_Flash = 1.0f;
    bool m_FlgFlash = false;
    SceneShaderMatrixPtr m_Matrix;
};

} // namespace application
