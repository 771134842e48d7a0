#pragma once

#include "halde/platform/RenderTargetBase.h"
#include "halde/platform/ShaderBase.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde::platform {

// Hands out the program-wide placeholders that stand in for failed
// creations. Each call answers a new reference to one shared object, built on
// first use and released at exit.
class NullResourceFactoryBase {
public:
    virtual TexturePtr NullTexture() = 0;
    virtual RenderTargetPtr NullRenderTarget() = 0;
    virtual VertexBufferPtr NullVertexBuffer() = 0;
    virtual ShaderPtr NullShader() = 0;
    virtual ~NullResourceFactoryBase() = default;

    // The factory of the program.
    static NullResourceFactoryBase& GetInstance();
};

// The placeholders:
// - texture: size 0, format 0, sampler word 0x22210, no level data; binding
//   it leaves the stage empty; cloning answers itself;
// - render target: size 0, no depth; its texture is the placeholder texture;
//   binding it binds the device's frame target, so a missing target draws to
//   the frame;
// - vertex buffer: size 0, Lock answers null, Bind does nothing;
// - shader: Bind does nothing.
class NullResourceFactoryImpl final : public NullResourceFactoryBase {
public:
    TexturePtr NullTexture() override;
    RenderTargetPtr NullRenderTarget() override;
    VertexBufferPtr NullVertexBuffer() override;
    ShaderPtr NullShader() override;
};

} // namespace halde::platform
