/*
 * Binds a shared device shader to its stage, and gives each holder a proxy that points back at it
 * without owning it, so a proxy can outlive its holder.
 */
#include "app/scene/ShaderHolder.h"

#include "halde/platform/DeviceBase.h"

namespace application::draw_method_detail {

ShaderHolder::ShaderHolder(halde::platform::ShaderPtr shader)
    : m_Proxy(halde::MakeRefCounted<WeakProxy>(this)), m_Shader(std::move(shader))
{
}

ShaderHolder::~ShaderHolder()
{
    m_Shader.Reset();
    m_Proxy->m_Owner = nullptr;
}

void VshHolder::Bind(halde::platform::DeviceBase& device) const { device.SetVertexShader(GetShader()); }

void PshHolder::Bind(halde::platform::DeviceBase& device) const { device.SetPixelShader(GetShader()); }

} // namespace application::draw_method_detail
