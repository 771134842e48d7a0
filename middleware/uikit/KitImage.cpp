/*
 * Decodes image bytes into pixels in the kit's layout and copies them into a texture when the base
 * class calls Recreate. m_Image is a view into m_Pixels, so the two must change together.
 */
#include "middleware/uikit/KitImage.h"

#include <utility>

#include "halde/platform/ImageDecoder.h"
#include "middleware/uikit/Texture.h"

namespace middleware::uikit {

namespace {

// The decoder's grey format, one byte per pixel.
constexpr int kDecodedL8 = 4;

} // namespace

KitImage::KitImage(std::vector<std::uint8_t> pixels, int format, int width, int height, int bytesPerPixel, bool keep)
    : m_Pixels(std::move(pixels)), m_FlgKeep(keep)
{
    m_Image.m_Format = format;
    m_Image.m_Width = width;
    m_Image.m_Height = height;
    m_Image.m_Pitch = width * bytesPerPixel;
    // Taken from the member, because the parameter has been moved from.
    m_Image.m_Data = m_Pixels.data();
}

halde::HdRefCountablePtr<KitImage> KitImage::Decode(const void* bytes, std::size_t size, bool keep)
{
    std::optional<halde::platform::DecodedImage> decoded = halde::platform::DecodeImage(bytes, size, kMaxSide);
    if (!decoded || decoded->m_Width <= 0 || decoded->m_Height <= 0) return nullptr;
    if (decoded->m_ColourFormat == kDecodedL8) {
        return halde::MakeRefCounted<KitImage>(std::move(decoded->m_Pixels), kImageL8, decoded->m_Width,
                                               decoded->m_Height, 1, keep);
    }
    // The decoder writes B, G, R, A; kit images are R, G, B, A.
    std::vector<std::uint8_t>& pixels = decoded->m_Pixels;
    // Swaps the first and third byte of each pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return halde::MakeRefCounted<KitImage>(std::move(pixels), kImageARGB8888, decoded->m_Width, decoded->m_Height, 4,
                                           keep);
}

bool KitImage::Recreate(Renderer*)
{
    Texture* texture = GetCurrentTexture();
    if (!texture || m_Pixels.empty()) return false;
    if (!texture->InitTexture(&m_Image, 0, 0)) return false;
    // The pixels are given up only after InitTexture succeeded, so a failed fill can be tried
    // again.
    if (!m_FlgKeep) {
        m_Pixels = {};
        m_Image.m_Data = nullptr;
    }
    return true;
}

} // namespace middleware::uikit
