/*
 * Draws the customize figure's portrait from its scene's source target into its destination
 * target, both named by GfxCustomizeNodeHook; the base class supplies the binding and the quad.
 */
#include "app/figure/GfxCustomizeNodeDraw.h"

#include <array>

#include "app/figure/GfxCustomizeNodeHook.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

// The half-pixel correction of the customize targets, in clip space.
constexpr std::array<float, 2> kHalfPixel = {-0.003125f, 0.0025f};
constexpr std::array<float, 4> kNoTint{};

} // namespace

GfxCustomizeNode::Draw::Draw(halde::HdDevice* device, std::int32_t scene)
    : FigurePortraitDraw(device, GfxCustomizeNodeHook::MakeTargetName(scene, "_src"),
                         GfxCustomizeNodeHook::MakeTargetName(scene, "_dst"), kHalfPixel),
      m_Scene(scene)
{
}

void GfxCustomizeNode::Draw::Execute(halde::HdDevice& device)
{
    // Without a successful bind neither the register nor the target is touched.
    if (!Bind(device)) return;
    device.GetImpl()->SetPixelShaderConstants(kEdgeRegister, kNoTint.data(), 1);
    DrawQuad(device);
}

} // namespace application
