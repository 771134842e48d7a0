/*
 * Uploads the stored vector to the pixel or vertex stage as one constant register, and returns the
 * next free register so that a caller can chain parameters.
 */
#include "app/scene/SceneShaderFloat4.h"

#include "halde/platform/DeviceBase.h"

namespace application {

int SceneShaderFloat4::SetPixelShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const
{
    device.SetPixelShaderConstants(firstRegister, m_Value.GetData(), 1);
    return firstRegister + 1;
}

int SceneShaderFloat4::SetVertexShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const
{
    device.SetVertexShaderConstants(firstRegister, m_Value.GetData(), 1);
    return firstRegister + 1;
}

} // namespace application
