#pragma once

#include <array>
#include <cstdint>

#include "middleware/uikit/MovieData.h"

namespace middleware::uikit {

class Texture;

// A 2x3 row-major affine matrix: {m00, m01, m02 (x offset); m10, m11, m12
// (y offset)}. A point (x, y) maps to (m00 x + m01 y + m02, m10 x + m11 y + m12).
struct Matrix {
    std::array<std::array<float, 3>, 2> m_M{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};

    static Matrix Identity() noexcept { return {}; }
    // this * other: other acts first.
    Matrix Multiply(const Matrix& other) const noexcept;
};

// A colour transform: per channel red, green, blue, alpha a multiplier and an
// add in 0..255 units.
struct Cxform {
    enum Channel : int { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };
    std::array<float, 4> m_Mul{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> m_Add{0.0f, 0.0f, 0.0f, 0.0f};

    // The colour 0xAARRGGBB transformed, each channel clamped to 0..255.
    std::uint32_t Transform(std::uint32_t colour) const noexcept;
};

// The blend modes of movies (MovieData.h), as the renderer takes them.
using BlendType = BlendMode;

// Vertex layouts the kit hands the renderer (little-endian, packed):
// XY16i {int16 x, y}; XY16iC32 {int16 x, y, colour}; XY16iCF32 {int16 x, y,
// colour, factors}. The renderer reads a vertex colour as the bytes red,
// green, blue, alpha in memory order, and the factors' third byte as the
// weight of texture 0 against the colour (or texture 1), the fourth as an
// alpha factor.
enum VertexFormat : int {
    kVertexNone = 0,
    kVertexXY16i = 1,
    kVertexXY32f = 2,
    kVertexXY16iC32 = 3,
    kVertexXY16iCF32 = 4,
};

enum IndexFormat : int { kIndexNone = 0, kIndex16 = 1, kIndex32 = 2 };

// One bitmap of a glyph run or image list: a screen rectangle, the texture
// rectangle it shows and its colour 0xAARRGGBB.
struct BitmapDesc {
    float m_Left = 0.0f;
    float m_Top = 0.0f;
    float m_Right = 0.0f;
    float m_Bottom = 0.0f;
    float m_TexLeft = 0.0f;
    float m_TexTop = 0.0f;
    float m_TexRight = 0.0f;
    float m_TexBottom = 0.0f;
    std::uint32_t m_Colour = 0;
};
static_assert(sizeof(BitmapDesc) == 36);

// A texture with the matrix from shape space to texels and how it samples.
struct FillTexture {
    enum WrapMode : int { kWrapRepeat = 0, kWrapClamp = 1 };
    enum SampleMode : int { kSamplePoint = 0, kSampleLinear = 1 };

    Texture* m_Texture = nullptr;
    Matrix m_TextureMatrix;
    int m_WrapMode = kWrapRepeat;
    int m_SampleMode = kSamplePoint;
};

// Gouraud fills: colours only, one texture, one texture with colour, two
// textures blended by the factors.
enum GouraudFillType : int {
    kGouraudColour = 0,
    kGouraudTexture = 1,
    kGouraudTextureColour = 2,
    kGouraudTwoTextures = 3,
};

// How a mask shape changes the mask: clear it to the shape, nest one level
// deeper, or take one level away.
enum SubmitMaskType : int { kMaskClear = 0, kMaskIncrement = 1, kMaskDecrement = 2 };

// What the renderer can do.
struct RenderCaps {
    unsigned m_CapBits = 0;
    unsigned m_VertexFormats = 0; // bit per VertexFormat
    unsigned m_BlendModes = 0;    // bit per BlendType
    unsigned m_MaxTextureSize = 0;
};

} // namespace middleware::uikit
