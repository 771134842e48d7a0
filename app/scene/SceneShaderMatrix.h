#pragma once

#include "app/scene/SceneShaderParam.h"
#include "halde/HdMatrix4.h"

namespace application {

// A 4 by 4 matrix constant in the D3DX layout (row vectors, 16 floats row
// after row); the identity until written. It takes four registers, one row
// each.
class SceneShaderMatrix final : public SceneShaderParam {
public:
    SceneShaderMatrix() : m_Matrix(halde::HdMatrix4::Identity()) {}

    const halde::HdMatrix4& GetMatrix() const noexcept { return m_Matrix; }
    void SetMatrix(const halde::HdMatrix4& matrix) noexcept { m_Matrix = matrix; }

    // Four registers; returns firstRegister + 4.
    int SetPixelShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const override;
    int SetVertexShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const override;

private:
    halde::HdMatrix4 m_Matrix;
};

using SceneShaderMatrixPtr = halde::HdRefCountablePtr<SceneShaderMatrix>;

} // namespace application
