#pragma once

#include <array>
#include <cstdint>

#include "app/scene/SceneDraw.h"
#include "app/ui/FadePaneNode.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

// The pane's quad: four vertices of two floats (stride 8) drawn as a strip
// over the whole target. At each draw it reads the controller: vertex-shader
// register 0 = (kind, opacity, x offset, y offset), register 1 = (red,
// green, blue, 0); pixel-shader register 0 = 0; the "fade_pane" texture on
// stage 0. The offsets are 0 unless the device asks for the half-pixel
// offset.
class FadePaneNode::Draw final : public SceneDraw {
public:
    static constexpr int kVertexStride = 8;
    static constexpr int kVertexCount = 4;
    // Half a pixel of the 1280 by 720 screen, in clip space.
    static constexpr float kHalfPixelX = -1.0f / 1280.0f;
    static constexpr float kHalfPixelY = 1.0f / 720.0f;
    // The sampler word the texture is bound with: linear, clamped.
    static constexpr std::uint32_t kSamplerWord = 0x22211u;

    // The quad on the device (the placeholder buffer without one).
    Draw(DrawMethodPtr method, halde::platform::TexturePtr texture, halde::HdDevice* device);

    // Draws nothing while the vertex buffer is the placeholder.
    void Execute(halde::HdDevice& device) override;

    halde::platform::TextureBase* GetTexture() const noexcept { return m_Texture.Get(); }
    halde::platform::VertexBufferBase* GetVertexBuffer() const noexcept { return m_VertexBuffer.Get(); }

private:
    halde::platform::TexturePtr m_Texture;
    halde::platform::VertexBufferPtr m_VertexBuffer;
};

} // namespace application
