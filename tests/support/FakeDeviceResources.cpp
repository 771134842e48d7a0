/*
 * Keeps textures, render targets, vertex buffers and shaders as plain memory that tests can
 * inspect. Pixels live in a FakeImage held by shared pointer, so texture clones and the textures
 * taken from a render target see the same pixels and lock count. Each Bind reports the object back
 * to the FakeDevice that called it and does nothing for another kind of device.
 */
#include "tarn_test/FakeDeviceResources.h"

#include <algorithm>

#include "halde/platform/NullResourceFactory.h"
#include "tarn_test/FakeDevice.h"

namespace tarn_test {

namespace {

// Bytes per pixel, or per 4x4 block for the compressed formats.
int GetPitch(int format, int width)
{
    // Block widths round up, so a partial block takes full space: width 10 is 3 blocks, giving 24
    // bytes in DXT1 and 48 in DXT5, against 40 in a four-byte format.
    switch (format) {
    case halde::kColourFormatL8:
    case halde::kColourFormatA8: return width;
    case halde::kColourFormatDXT1: return ((width + 3) / 4) * 8;
    case halde::kColourFormatDXT3:
    case halde::kColourFormatDXT5: return ((width + 3) / 4) * 16;
    default: return width * 4;
    }
}

// Counts rows of pitch bytes, which are block rows for the compressed formats: height 10 gives 3.
// The test relies on the DXT constants being consecutive.
int GetRows(int format, int height)
{
    const bool compressed = format >= halde::kColourFormatDXT1 && format <= halde::kColourFormatDXT5;
    return compressed ? (height + 3) / 4 : height;
}

} // namespace

FakeTexture::FakeTexture(std::shared_ptr<FakeImage> image, std::uint32_t samplerWord, bool dynamic)
    : m_Image(std::move(image)), m_SamplerWord(samplerWord), m_FlgDynamic(dynamic)
{
}

// Builds zero-filled levels, halving each side down to at least 1. An 8x2 DXT1 image with 3 levels
// gets pitches 16, 8 and 8 with one block row each.
std::shared_ptr<FakeImage> FakeTexture::MakeImage(int width, int height, int levels, int format)
{
    auto image = std::make_shared<FakeImage>();
    image->m_Width = width;
    image->m_Height = height;
    image->m_Format = format;
    for (int level = 0; level < levels; ++level) {
        const int levelWidth = std::max(1, width >> level);
        const int levelHeight = std::max(1, height >> level);
        const int pitch = GetPitch(format, levelWidth);
        image->m_Pitches.push_back(pitch);
        image->m_Levels.emplace_back(static_cast<std::size_t>(pitch) * GetRows(format, levelHeight), 0);
    }
    return image;
}

// Locks nest, and the count sits in the shared image, so locking one clone also opens the pixels
// to the others.
bool FakeTexture::Lock()
{
    ++m_Image->m_LockCount;
    return true;
}

void FakeTexture::Unlock()
{
    if (m_Image->m_LockCount == 0) return;
    // One write is counted when the last nested lock ends, whether or not pixels changed; a
    // surplus unlock is ignored above.
    if (--m_Image->m_LockCount == 0) ++m_Image->m_UnlockedWrites;
}

halde::platform::TextureLevelData FakeTexture::GetLevelData(int level) const
{
    // Pixels are handed out only while the image is locked; otherwise, or for a level out of
    // range, the result is empty.
    if (m_Image->m_LockCount == 0 || level < 0 || level >= GetLevels()) return {};
    return {m_Image->m_Levels[level].data(), m_Image->m_Pitches[level]};
}

void FakeTexture::Bind(halde::platform::DeviceBase& device, int stage)
{
    if (auto* fake = dynamic_cast<FakeDevice*>(&device)) fake->NoteTextureBound(stage, this);
}

halde::platform::TexturePtr FakeTexture::CloneWithSamplerState(std::uint32_t samplerWord)
{
    // The clone shares the image and differs only in its sampler word.
    return halde::platform::TexturePtr(new FakeTexture(m_Image, samplerWord, m_FlgDynamic), halde::kAdoptRef);
}

FakeRenderTarget::FakeRenderTarget(int width, int height, int surfaceCount, int colourFormat, int depthFormat)
    : m_Width(width), m_Height(height), m_ColourFormat(colourFormat), m_DepthFormat(depthFormat)
{
    for (int index = 0; index < surfaceCount; ++index) {
        m_Surfaces.push_back(FakeTexture::MakeImage(width, height, 1, colourFormat));
    }
}

// Wraps the surface's image in a new texture on each call, so one surface can be read with
// different sampler words.
halde::platform::TexturePtr FakeRenderTarget::GetTexture(int index, std::uint32_t samplerWord)
{
    if (index < 0 || index >= GetSurfaceCount()) {
        return halde::platform::NullResourceFactoryBase::GetInstance().NullTexture();
    }
    return halde::platform::TexturePtr(new FakeTexture(m_Surfaces[index], samplerWord, false), halde::kAdoptRef);
}

void FakeRenderTarget::Bind(halde::platform::DeviceBase& device)
{
    if (auto* fake = dynamic_cast<FakeDevice*>(&device)) fake->NoteRenderTargetBound(this);
}

void* FakeVertexBuffer::Lock()
{
    ++m_LockCount;
    // Gives direct access to the whole storage, so writes show up in the next draw that copies
    // from it.
    return m_Bytes.data();
}

void FakeVertexBuffer::Unlock()
{
    // Extra unlocks are ignored, keeping the count from going below zero.
    if (m_LockCount > 0) --m_LockCount;
}

void FakeVertexBuffer::Bind(halde::platform::DeviceBase& device, int stride)
{
    if (auto* fake = dynamic_cast<FakeDevice*>(&device)) fake->NoteVertexBufferBound(this, stride);
}

void FakeShader::Bind(halde::platform::DeviceBase& device)
{
    if (auto* fake = dynamic_cast<FakeDevice*>(&device)) fake->NoteShaderBound(this);
}

} // namespace tarn_test
