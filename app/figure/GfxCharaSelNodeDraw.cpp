/*
 * Tints a slot's picture with an edge colour and a flash strength that are kept between frames.
 * The node changes them through SetFixedLook and StartFlash; Execute then steps the fade, binds
 * the pass, uploads the tint and draws the quad.
 */
#include "app/figure/GfxCharaSelNodeDraw.h"

#include <algorithm>

#include "app/figure/GfxCharaSelNodeHook.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

// Half a pixel of the 380 by 400 figure target, in clip space.
constexpr std::array<float, 2> kHalfPixel = {-1.0f / 380.0f, 1.0f / 400.0f};

std::array<float, 4> MakeEdgeColor(std::int32_t side, std::int32_t scene)
{
    const float alpha = scene == 1 ? 0.5f : 0.25f;
    return side == 0 ? std::array<float, 4>{1.0f, 0.0f, 0.0f, alpha} : std::array<float, 4>{0.0f, 0.0f, 1.0f, alpha};
}

} // namespace

GfxCharaSelNode::Draw::Draw(halde::HdDevice* device, std::int32_t side, std::int32_t member, std::int32_t scene,
                            SceneShaderMatrixPtr matrix)
    : FigurePortraitDraw(device, GfxCharaSelNodeHook::MakeTargetName(side, member, "_src"),
                         GfxCharaSelNodeHook::MakeTargetName(side, member, "_dst"), kHalfPixel),
      m_Scene(scene),
      m_EdgeColor(MakeEdgeColor(side, scene)),
      m_Matrix(std::move(matrix))
{
}

void GfxCharaSelNode::Draw::SetFixedLook() noexcept
{
    m_EdgeColor = {0.0f, 1.0f, 0.0f, m_Scene == 1 ? 0.4f : 0.2f};
    m_Flash = 1.0f;
    m_FlgFlash = false;
}

void GfxCharaSelNode::Draw::StartFlash() noexcept
{
    m_Flash = kFlashStart;
    m_FlgFlash = true;
}

std::array<float, 4> GfxCharaSelNode::Draw::GetTint() const noexcept
{
    // The start value 1.25 is held to 1 here, which gives the steady frames before the fade. At
    // strength 0.5 the order screen's red becomes 0.5, 0, 0 with alpha 0.25.
    const float strength = std::min(m_Flash, 1.0f);
    return {m_EdgeColor[0] * strength, m_EdgeColor[1] * strength, m_EdgeColor[2] * strength,
            m_EdgeColor[3] * strength};
}

void GfxCharaSelNode::Draw::Execute(halde::HdDevice& device)
{
    // Stepped before Bind, so frames that fail to bind still count. At 0 the tint stays off until
    // StartFlash or SetFixedLook.
    if (m_FlgFlash && m_Scene == 1) m_Flash = std::max(m_Flash - kFlashStep, 0.0f);
    if (!Bind(device)) return;
    const std::array<float, 4> tint = GetTint();
    device.GetImpl()->SetPixelShaderConstants(kEdgeRegister, tint.data(), 1);
    DrawQuad(device);
}

} // namespace application
