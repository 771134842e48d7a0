/*
 * Presents a compiled pixel stage as a bindable shader and owns it, so destroying the shader also
 * destroys the stage.
 */
#pragma once

#include <memory>

#include "halde/platform/GlShaderObject.h"
#include "halde/platform/ShaderBase.h"

namespace halde::platform {

// A compiled pixel stage.
class PShaderImpl final : public ShaderBase {
public:
    explicit PShaderImpl(std::unique_ptr<gl_detail::GlShaderObject> stage) : m_Stage(std::move(stage)) {}

    bool IsNull() const override { return false; }
    void Bind(DeviceBase& device) override;

    // Requires a non-null stage at construction; the reference is valid while this shader lives.
    const gl_detail::GlShaderObject& GetStage() const { return *m_Stage; }

private:
    std::unique_ptr<gl_detail::GlShaderObject> m_Stage;
};

} // namespace halde::platform
