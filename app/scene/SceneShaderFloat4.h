/*
 * Keeps a four-float shader constant on the native side, ready to be bound to either shader stage
 * by whoever holds a reference.
 */
#pragma once

#include "app/scene/SceneShaderParam.h"
#include "halde/HdVector4.h"

namespace application {

// Four floats in one constant register; (0, 0, 0, 1) unless given.
class SceneShaderFloat4 final : public SceneShaderParam {
public:
    SceneShaderFloat4() = default;
    explicit SceneShaderFloat4(const halde::HdVector4& value) : m_Value(value) {}

    const halde::HdVector4& GetValue() const noexcept { return m_Value; }
    // Changes the stored copy only; a constant register keeps its old contents until one of the
    // Set...ShaderConstant calls writes it again.
    void SetValue(const halde::HdVector4& value) noexcept { m_Value = value; }

    // One register; returns firstRegister + 1.
    int SetPixelShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const override;
    int SetVertexShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const override;

private:
    halde::HdVector4 m_Value{0.0f, 0.0f, 0.0f, 1.0f};
};

using SceneShaderFloat4Ptr = halde::HdRefCountablePtr<SceneShaderFloat4>;

} // namespace application
