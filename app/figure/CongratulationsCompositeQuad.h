#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/scene/DrawMethod.h"
#include "app/scene/NamedRenderTarget.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde {
class HdDevice;
}

namespace application::congratulations_detail {

using Float4 = std::array<float, 4>;

// What the two composite passes of the congratulations screen share: a
// whole-target quad of four two-float vertices drawn as a strip, the
// sampled line target, the screen parameter with the half-pixel offset, and
// the fade that takes the line from full strength to nothing once started.
struct CompositeQuad {
    static constexpr int kVertexStride = 8;
    static constexpr int kVertexCount = 4;
    // Half a pixel of the 960 by 540 figure space, in clip space.
    static constexpr float kHalfPixelX = -0.0010416667f;
    static constexpr float kHalfPixelY = 0.0018518518f;
    // Linear, clamped.
    static constexpr std::uint32_t kSamplerWord = 0x22211u;
    // The fade starts far above 1 so that the line holds for a while.
    static constexpr float kFadeStart = 17.72f;
    static constexpr float kHoldStep = 0.038f;
    // The fade value a skipped screen starts from at most.
    static constexpr float kSkipFade = 0.9f;

    // The quad on the device (the placeholder buffer without one), the
    // target's texture (the placeholder texture for an undeclared name or
    // without a device) and the screen parameter.
    CompositeQuad(halde::HdDevice* device, std::string_view renderTarget);

    // One frame of the fade: while fading, the value falls by the hold step
    // above 1 and by `step` from there, never below 0; the fourth component
    // shows it, capped at 1.
    void StepFade(float step);
    // Binds the texture and the quad; false while there is no quad.
    bool Bind(halde::HdDevice& device) const;
    void DrawStrip(halde::HdDevice& device) const;

    // Held so that the line's target lives (and is made) before its figures
    // first draw into it; null for an undeclared name.
    NamedRenderTargetPtr m_SourceTarget;
    halde::platform::TexturePtr m_SourceTexture;
    halde::platform::VertexBufferPtr m_Quad;
    Float4 m_ScreenParam{1.0f, 1.0f, 0.0f, 0.0f};
    Float4 m_Fade{kFadeStart, 0.0f, 0.0f, 0.0f};
    bool m_FlgFading = false;
};

// The draw method declared under the name, for the target of its
// declaration; null when undeclared or without shaders.
DrawMethodPtr FindDeclaredMethod(const char* name);

} // namespace application::congratulations_detail
