#include "halde/platform/GlFormats.h"

#include "halde/HdDeviceTypes.h"

namespace halde::platform::gl_detail {

namespace {

// In memory (from the lowest address): A8R8G8B8 is B, G, R, A; A8B8G8R8 is
// R, G, B, A; Q8W8V8U8 is U, V, W, Q (signed); L8 and A8 are one byte.
// Sampling L8 gives (L, L, L, 1) and A8 gives (0, 0, 0, A), as on Direct3D.
const GlTextureFormat kFormats[] = {
    {kColourFormatARGB8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true},
    {kColourFormatABGR8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true},
    {kColourFormatQ8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
    {kColourFormatL8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_RED, GL_RED, GL_RED, GL_ONE}, true},
    {kColourFormatA8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, true},
    {kColourFormatDXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
    {kColourFormatDXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
    {kColourFormatDXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
};

const GlTextureFormat kAlphaTargetFormat = {
    kColourFormatA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1, 0, {GL_ZERO, GL_ZERO, GL_ZERO, GL_ALPHA}, true, 3};

const GlTextureFormat kOpaqueFileFormat = {
    kColourFormatNone, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true};

} // namespace

int GlTextureFormat::GetPitch(int width) const
{
    if (IsCompressed()) return ((width + 3) / 4) * m_BlockBytes;
    return width * m_BytesPerPixel;
}

int GlTextureFormat::GetRows(int height) const { return IsCompressed() ? (height + 3) / 4 : height; }

std::size_t GlTextureFormat::GetLevelSize(int width, int height) const
{
    return static_cast<std::size_t>(GetPitch(width)) * static_cast<std::size_t>(GetRows(height));
}

const GlTextureFormat* FindTextureFormat(int colourFormat)
{
    for (const GlTextureFormat& format : kFormats) {
        if (format.m_ColourFormat == colourFormat) return &format;
    }
    return nullptr;
}

const GlTextureFormat* FindRenderTargetFormat(int colourFormat)
{
    if (colourFormat == kColourFormatA8) return &kAlphaTargetFormat;
    return FindTextureFormat(colourFormat);
}

const GlTextureFormat& GetOpaqueFileFormat() { return kOpaqueFileFormat; }

} // namespace halde::platform::gl_detail
