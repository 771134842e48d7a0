/*
 * Holds the shaders and state words of one kind of draw and sets them on a device together, while
 * a counted proxy lets others notice when the method is gone.
 */
#include "app/scene/DrawMethod.h"

#include "halde/platform/DeviceBase.h"

namespace application {

DrawMethod::DrawMethod(std::string name, std::int32_t declarationId, std::int32_t renderTargetIndex,
                       halde::HdRefCountablePtr<draw_method_detail::VshHolder> vertexShader,
                       halde::HdRefCountablePtr<draw_method_detail::PshHolder> pixelShader, const Words& words)
    : m_Proxy(halde::MakeRefCounted<WeakProxy>(this)),
      m_VertexShader(std::move(vertexShader)),
      m_PixelShader(std::move(pixelShader)),
      m_Words(words),
      m_Name(std::move(name)),
      m_DeclarationId(declarationId),
      m_RenderTargetIndex(renderTargetIndex)
{
}

DrawMethod::~DrawMethod()
{
    // The proxy is counted separately and may outlive the method. Clearing it first makes Get()
    // return null before the shaders are released.
    m_Proxy->m_Owner = nullptr;
    m_VertexShader.Reset();
    m_PixelShader.Reset();
}

void DrawMethod::Bind(halde::platform::DeviceBase& device) const
{
    // Returns before any device call, so whatever was bound earlier stays in force.
    if (m_DeclarationId == kSelectOnlyId) return;
    if (m_VertexShader) m_VertexShader->Bind(device);
    if (m_PixelShader) m_PixelShader->Bind(device);
    device.SetBlendState(m_Words.m_Blend);
    device.SetDepthStencilState(m_Words.m_Depth);
    device.SetColourWriteState(m_Words.m_WriteMask);
}

} // namespace application
