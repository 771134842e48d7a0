#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace halde::platform {

// An image file decoded into the byte layout of a texture format: 32-bit
// images are B, G, R, A per pixel (colour format 1 when the file has alpha,
// else 0 with alpha 255, as the X8R8G8B8 files were); grey images without
// alpha are one byte per pixel (colour format 4, L8). Rows run from the top.
struct DecodedImage {
    int m_Width = 0;
    int m_Height = 0;
    int m_ColourFormat = 0;
    std::vector<std::uint8_t> m_Pixels;
};

// Decodes a PNG or JPEG file held in memory; nothing when the bytes are not
// such a file, are damaged, or the image is wider or higher than maxDimension.
std::optional<DecodedImage> DecodeImage(const void* bytes, std::size_t size, int maxDimension);

} // namespace halde::platform
