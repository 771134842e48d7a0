/*
 * Uploads the stored matrix to either shader stage. The count passed is one matrix, but it fills
 * four registers, so binding at 8 returns 12.
 */
#include "app/scene/SceneShaderMatrix.h"

#include "halde/platform/DeviceBase.h"

namespace application {

int SceneShaderMatrix::SetPixelShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const
{
    device.SetPixelShaderMatrices(firstRegister, m_Matrix.GetData(), 1);
    return firstRegister + 4;
}

int SceneShaderMatrix::SetVertexShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const
{
    device.SetVertexShaderMatrices(firstRegister, m_Matrix.GetData(), 1);
    return firstRegister + 4;
}

} // namespace application
