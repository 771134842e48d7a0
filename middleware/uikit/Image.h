#pragma once

#include <cstdint>

namespace middleware::uikit {

// Pixel formats of the kit's images. In memory: ARGB8888 is R, G, B, A per
// pixel; RGB888 three bytes per pixel; L8 and A8 one byte; the DXT formats
// rows of 4x4 blocks (8 bytes per block for DXT1, 16 for DXT3 and DXT5).
enum ImageFormat : int {
    kImageNone = 0,
    kImageARGB8888 = 1,
    kImageRGB888 = 2,
    kImageL8 = 8,
    kImageA8 = 9,
    kImageDXT1 = 10,
    kImageDXT3 = 11,
    kImageDXT5 = 12,
};

// A decoded image's first level: rows from the top, m_Pitch bytes apart (for
// block formats, one row of blocks).
struct Image {
    int m_Format = kImageNone;
    int m_Width = 0;
    int m_Height = 0;
    int m_Pitch = 0;
    const std::uint8_t* m_Data = nullptr;
};

// A rectangle of an image copied into a texture at (m_DestX, m_DestY); the
// source spans left <= x < right, top <= y < bottom.
struct TextureUpdateRect {
    int m_DestX = 0;
    int m_DestY = 0;
    int m_SrcLeft = 0;
    int m_SrcTop = 0;
    int m_SrcRight = 0;
    int m_SrcBottom = 0;
};

} // namespace middleware::uikit
