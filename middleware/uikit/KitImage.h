#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/Image.h"
#include "middleware/uikit/ImageInfo.h"

namespace middleware::uikit {

// An image file of a movie, decoded when the movie loads: ARGB8888 (bytes
// R, G, B, A) or L8. Its texture is made on first display and filled again
// from the kept pixels after a device reset.
class KitImage final : public ImageInfoBase {
public:
    // The renderer's largest texture side.
    static constexpr int kMaxSide = 2048;

    // The PNG or JPEG file in bytes, or null when it is neither, is damaged
    // or has a side longer than kMaxSide. Without keep, the pixels go once
    // they are in a texture, and a texture lost later stays empty.
    static halde::HdRefCountablePtr<KitImage> Decode(const void* bytes, std::size_t size, bool keep);

    unsigned GetWidth() const override { return static_cast<unsigned>(m_Image.m_Width); }
    unsigned GetHeight() const override { return static_cast<unsigned>(m_Image.m_Height); }
    // Fills the current texture with the pixels; false once they are gone.
    bool Recreate(Renderer* renderer) override;

    const Image& GetImage() const noexcept { return m_Image; }

    KitImage(std::vector<std::uint8_t> pixels, int format, int width, int height, int bytesPerPixel, bool keep);

private:
    std::vector<std::uint8_t> m_Pixels;
    Image m_Image;
    bool m_FlgKeep;
};

} // namespace middleware::uikit
