#pragma once

#include <cstddef>

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

// How a colour format lives in OpenGL while keeping its Direct3D byte
// layout in locked memory.
struct GlTextureFormat {
    int m_ColourFormat;      // the colour format index the texture reports
    GLenum m_InternalFormat;
    GLenum m_UploadFormat;   // uncompressed only
    GLenum m_UploadType;
    int m_BytesPerPixel;     // 0 for block-compressed formats
    int m_BlockBytes;        // bytes per 4x4 block of compressed formats
    GLint m_Swizzle[4];      // what sampling returns in r, g, b, a
    bool m_FlgRenderable;

    bool IsCompressed() const { return m_BlockBytes != 0; }
    // Bytes from one row (of blocks, when compressed) to the next.
    int GetPitch(int width) const;
    // Rows (of blocks, when compressed) of a level.
    int GetRows(int height) const;
    std::size_t GetLevelSize(int width, int height) const;
};

// The format of a colour format index; null for 0 (none) and unknown ones.
const GlTextureFormat* FindTextureFormat(int colourFormat);
// 32-bit B, G, R, X images decoded from files: reported as format 0, sampled
// with alpha 1.
const GlTextureFormat& GetOpaqueFileFormat();

inline int GetLevelDimension(int size, int level)
{
    const int value = size >> level;
    return value < 1 ? 1 : value;
}

} // namespace halde::platform::gl_detail
