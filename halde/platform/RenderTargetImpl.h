#pragma once

#include <array>
#include <cstdint>

#include <epoxy/gl.h>

#include "halde/platform/AuxDepthSurface.h"
#include "halde/platform/AuxTexture.h"
#include "halde/platform/RenderTargetBase.h"

namespace halde::platform {

// A render-target set: up to four colour surfaces of one size and format and
// the shared depth surface of that size and depth format, drawn through one
// OpenGL framebuffer object.
class RenderTargetImpl final : public RenderTargetBase {
public:
    static constexpr int kMaxSurfaces = 4;

    // Builds the set on the thread that holds the context; it comes out
    // empty (IsNull) when any surface cannot be made.
    RenderTargetImpl(int width, int height, int surfaceCount, int colourFormat, int depthFormat);
    ~RenderTargetImpl() override;

    bool IsNull() const override { return m_SurfaceCount == 0; }
    int GetWidth() const override { return m_Width; }
    int GetHeight() const override { return m_Height; }
    int GetSurfaceCount() const override { return m_SurfaceCount; }
    bool HasDepth() const override { return m_Depth && m_Depth->HasSurface(); }
    void SetKeepContents(bool) override {}
    TexturePtr GetTexture(int index, std::uint32_t samplerWord) override;
    void Bind(DeviceBase& device) override;
    void Resolve() override {}
    float GetScale() const override { return 1.0f; }
    bool IsMultisampled() const override { return false; }
    void SetScaleLimit(float) override {}

    bool HasStencil() const { return HasDepth() && m_Depth->HasStencil(); }
    const AuxTexturePtr& GetSurface(int index) const { return m_Surfaces[index]; }
    const AuxDepthSurfacePtr& GetDepthSurface() const { return m_Depth; }
    // The framebuffer with the surfaces' current objects attached (they are
    // rebuilt after a device reset); 0 when it cannot be made complete.
    GLuint PrepareFramebuffer();
    GLuint GetFramebuffer() const { return m_Framebuffer; }
    // Logs a refused bind with OpenGL's framebuffer status (0: the
    // framebuffer could not be made), once until a bind succeeds again, so
    // that a target refused every frame does not flood the log.
    void ReportRefusedBind(GLenum status);
    void ClearRefusedBind() { m_FlgRefusalReported = false; }

private:
    void MakeEmpty();

    int m_Width = 0;
    int m_Height = 0;
    int m_SurfaceCount = 0;
    std::array<AuxTexturePtr, kMaxSurfaces> m_Surfaces;
    AuxDepthSurfacePtr m_Depth;

    GLuint m_Framebuffer = 0;
    std::uint32_t m_FramebufferGeneration = 0;
    // Build serials of what is attached, so that rebuilt objects are
    // attached again.
    std::array<std::uint64_t, kMaxSurfaces + 1> m_AttachedSerials{};
    bool m_FlgComplete = false;
    bool m_FlgRefusalReported = false;
};

} // namespace halde::platform
