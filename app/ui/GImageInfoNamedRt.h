#pragma once

#include <cstdint>
#include <string_view>

#include "app/scene/NamedRenderTarget.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/ImageInfo.h"

namespace application {

// A movie image that shows a named render target live: its texture shares
// the target's engine texture, so whatever the game drew into the target
// this frame is what the movie shows, without a copy. Made for a fixed set
// of image names (the fighter figures of the select and customise screens).
// Game thread only, like the render-target factory it asks.
class GImageInfoNamedRt final : public middleware::uikit::ImageInfoBase {
public:
    // Sampler word of the target's texture: clamp addressing, linear
    // filtering.
    static constexpr std::uint32_t kSamplerWord = 0x22211;

    // The image of a table name (exact, case-sensitive); null for any other
    // name. A target name that is not declared (or is the frame's, index 0)
    // gives an image without a target, which never gets a texture.
    static halde::HdRefCountablePtr<middleware::uikit::ImageInfo> CreateForImageName(std::string_view imageName);

    // The render-target name an image name shows; empty for names outside
    // the table.
    static std::string_view FindTargetName(std::string_view imageName);

    explicit GImageInfoNamedRt(NamedRenderTargetPtr target) : m_Target(std::move(target)) {}
    ~GImageInfoNamedRt() override;

    // The target's size; 0 without a target.
    unsigned GetWidth() const override;
    unsigned GetHeight() const override;

    // A renderer that released its resources takes the target reference
    // with it, so the image cannot be filled again after shutdown.
    void OnChange(middleware::uikit::Renderer* renderer, int kind) override;
    // Binds the target's texture to the image's texture; false without a
    // texture, a target or a device.
    bool Recreate(middleware::uikit::Renderer* renderer) override;

    const NamedRenderTarget* GetRenderTarget() const noexcept { return m_Target.Get(); }

private:
    NamedRenderTargetPtr m_Target;
    // The target's surface shown.
    int m_TextureIndex = 0;
};

} // namespace application
