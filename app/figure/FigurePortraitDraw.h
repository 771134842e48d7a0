#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/scene/NamedRenderTarget.h"
#include "app/scene/SceneDraw.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde {
class HdDevice;
}

namespace application::figure_detail {

// A menu figure's portrait pass: samples the figure's render target and
// draws it with the method "fighter_edge" over the whole of the portrait's
// target, which the movie shows as an image. The quad is four vertices of
// two floats (stride 8) drawn as a strip; vertex-shader register 0 holds
// the screen parameter (1, 1, x offset, y offset), the offsets the
// half-pixel correction of devices that ask for it. Game thread only.
class FigurePortraitDraw : public SceneDraw {
public:
    static constexpr const char* kMethodName = "fighter_edge";
    static constexpr int kVertexStride = 8;
    static constexpr int kVertexCount = 4;
    // Clamped addressing, linear filtering.
    static constexpr std::uint32_t kSamplerWord = 0x22211u;
    static constexpr int kScreenRegister = 0;

    // The method into `target`, the texture of `source` (none when it is
    // not declared), the quad on the device; halfPixel the offsets used when
    // the device asks for the correction.
    FigurePortraitDraw(halde::HdDevice* device, const std::string& source, const std::string& target,
                       const std::array<float, 2>& halfPixel);

    const std::array<float, 4>& GetScreenParam() const noexcept { return m_ScreenParam; }
    halde::platform::TextureBase* GetSourceTexture() const noexcept { return m_SourceTexture.Get(); }

protected:
    // Binds the source and the quad and sets the screen parameter; false
    // when there is nothing to draw with.
    bool Bind(halde::HdDevice& device);
    void DrawQuad(halde::HdDevice& device);

private:
    // Keeps the figure's target alive: the factory caches targets weakly,
    // and the figure draws into the same one every frame.
    NamedRenderTargetPtr m_SourceTarget;
    halde::platform::TexturePtr m_SourceTexture;
    halde::platform::VertexBufferPtr m_Quad;
    std::array<float, 4> m_ScreenParam{1.0f, 1.0f, 0.0f, 0.0f};
};

} // namespace application::figure_detail
