/*
 * Keeps a compiled vertex stage together with the vertex format it is used with, and gives both to
 * the device's binding code by reference.
 */
#pragma once

#include <memory>
#include <vector>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/GlShaderObject.h"
#include "halde/platform/ShaderBase.h"

namespace halde::platform {

// A compiled vertex stage with its vertex format.
class VShaderImpl final : public ShaderBase {
public:
    VShaderImpl(std::unique_ptr<gl_detail::GlShaderObject> stage, std::vector<HdVertexElement> format)
        : m_Stage(std::move(stage)), m_Format(std::move(format))
    {
    }

    bool IsNull() const override { return false; }
    void Bind(DeviceBase& device) override;

    // The stage must not be null; the reference lasts as long as this shader.
    const gl_detail::GlShaderObject& GetStage() const { return *m_Stage; }
    const std::vector<HdVertexElement>& GetFormat() const { return m_Format; }

private:
    std::unique_ptr<gl_detail::GlShaderObject> m_Stage;
    std::vector<HdVertexElement> m_Format;
};

} // namespace halde::platform
