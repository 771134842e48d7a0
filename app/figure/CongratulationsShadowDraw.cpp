/*
 * Draws one line's render target as a strip, with a fixed offset and colour and a fade that moves
 * on with each Execute. The composite holds the quad, the screen parameter and the fade; this pass
 * adds the offset, the colour and a fade step chosen once from the line number.
 */
#include "app/figure/CongratulationsShadowDraw.h"

#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

CongratulationsNode::ShadowDraw::ShadowDraw(halde::HdDevice* device, const congratulations_detail::Float4& colour,
                                            const congratulations_detail::Float4& offset,
                                            std::string_view renderTarget, int line)
    : SceneDraw(congratulations_detail::FindDeclaredMethod(kMethodName)),
      m_Composite(device, renderTarget),
      m_Offset(offset),
      m_Color(colour),
      m_FadeStep(FadeStepOf(line))
{
}

float CongratulationsNode::ShadowDraw::FadeStepOf(int line) noexcept
{
    switch (line) {
    case 0: return 0.038f;
    case 1: return 0.035f;
    default: return 0.03f;
    }
}

void CongratulationsNode::ShadowDraw::Execute(halde::HdDevice& device)
{
    // Stepped before Bind, so the fade moves on even in a frame where Bind fails and nothing is
    // drawn.
    m_Composite.StepFade(m_FadeStep);
    if (!m_Composite.Bind(device)) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    impl.SetVertexShaderConstants(0, m_Offset.data(), 1);
    impl.SetVertexShaderConstants(1, m_Composite.m_ScreenParam.data(), 1);
    impl.SetPixelShaderConstants(2, m_Color.data(), 1);
    impl.SetPixelShaderConstants(3, m_Composite.m_Fade.data(), 1);
    m_Composite.DrawStrip(device);
}

} // namespace application
