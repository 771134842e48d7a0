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
    // -1: OpenGL stores the bytes of locked memory as they are. 0 to 3: a
    // one-byte format kept in that channel of an RGBA8 texture, so that
    // draws, clears, blending and write masks reach it as the channel
    // Direct3D writes; uploads and read-backs widen and narrow the bytes.
    int m_StoredChannel = -1;

    bool IsCompressed() const { return m_BlockBytes != 0; }
    // Bytes from one row (of blocks, when compressed) to the next.
    int GetPitch(int width) const;
    // Rows (of blocks, when compressed) of a level.
    int GetRows(int height) const;
    std::size_t GetLevelSize(int width, int height) const;
};

// The format of a colour format index; null for 0 (none) and unknown ones.
const GlTextureFormat* FindTextureFormat(int colourFormat);
// The format of render-target surfaces of a colour format index (null as
// above). OpenGL core has no alpha-only colour buffer: A8 surfaces keep their
// alpha in the alpha channel of an RGBA8 texture, where a drawn or cleared
// alpha lands (in a one-channel texture it would be the red value).
// Luminance surfaces stay one red channel, which is what draws write to L8.
const GlTextureFormat* FindRenderTargetFormat(int colourFormat);
// 32-bit B, G, R, X images decoded from files: reported as format 0, sampled
// with alpha 1.
const GlTextureFormat& GetOpaqueFileFormat();

inline int GetLevelDimension(int size, int level)
{
    const int value = size >> level;
    return value < 1 ? 1 : value;
}

} // namespace halde::platform::gl_detail
