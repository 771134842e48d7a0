/*
 * Gives tests textures, render targets, vertex buffers and shaders whose contents can be read back
 * without a graphics card. Pixels live in a FakeImage held by shared pointer, so several textures
 * and a render target can refer to the same memory, while a vertex buffer owns its bytes alone.
 * Code under test works through the platform base classes; the extra getters on the fakes are
 * there for the test's checks. Binding reports to the device, which keeps the bound resources as
 * part of its drawing state.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/RenderTargetBase.h"
#include "halde/platform/ShaderBase.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace tarn_test {

// Resources of the recording fake device. They keep real memory in the
// Direct3D byte layouts, so that code filling textures and vertex buffers
// can be checked byte by byte, and they tell the fake device when bound.

// The image memory that textures sharing one image (clones, render-target
// surfaces) see.
struct FakeImage {
    int m_Width = 0;
    int m_Height = 0;
    int m_Format = 0;
    std::vector<std::vector<std::uint8_t>> m_Levels;
    std::vector<int> m_Pitches;
    // Kept in the image and not in the texture, so a lock taken through one texture also shows in
    // IsLocked() of the others that share the image.
    int m_LockCount = 0;
    int m_UnlockedWrites = 0; // last unlocks so far (uploads on a real device)
};

class FakeTexture final : public halde::platform::TextureBase {
public:
    FakeTexture(std::shared_ptr<FakeImage> image, std::uint32_t samplerWord, bool dynamic);
    // A texture of the given size, level count and format with zeroed levels.
    static std::shared_ptr<FakeImage> MakeImage(int width, int height, int levels, int format);

    bool IsNull() const override { return false; }
    int GetWidth() const override { return m_Image->m_Width; }
    int GetHeight() const override { return m_Image->m_Height; }
    int GetLevels() const override { return static_cast<int>(m_Image->m_Levels.size()); }
    int GetFormat() const override { return m_Image->m_Format; }
    void GetSamplerState(std::uint32_t& samplerWord) const override { samplerWord = m_SamplerWord; }
    bool IsLocked() const override { return m_Image->m_LockCount != 0; }
    bool Lock() override;
    void Unlock() override;
    halde::platform::TextureLevelData GetLevelData(int level) const override;
    void Bind(halde::platform::DeviceBase& device, int stage) override;
    halde::platform::TexturePtr CloneWithSamplerState(std::uint32_t samplerWord) override;

    bool IsDynamic() const { return m_FlgDynamic; }
    // Gives write access even through a const texture. A change made here is seen by every texture
    // that shares the image.
    FakeImage& GetImage() const { return *m_Image; }

private:
    std::shared_ptr<FakeImage> m_Image;
    // Belongs to the texture and not to the image, so two textures can sample the same pixels with
    // different states.
    std::uint32_t m_SamplerWord;
    bool m_FlgDynamic;
};

class FakeRenderTarget final : public halde::platform::RenderTargetBase {
public:
    FakeRenderTarget(int width, int height, int surfaceCount, int colourFormat, int depthFormat);

    bool IsNull() const override { return false; }
    int GetWidth() const override { return m_Width; }
    int GetHeight() const override { return m_Height; }
    int GetSurfaceCount() const override { return static_cast<int>(m_Surfaces.size()); }
    bool HasDepth() const override { return m_DepthFormat != halde::kDepthFormatNone; }
    // Does nothing, like Resolve and SetScaleLimit below: the fake reports scale 1 and no
    // multisampling, so its surfaces have no second copy to resolve from.
    void SetKeepContents(bool) override {}
    halde::platform::TexturePtr GetTexture(int index, std::uint32_t samplerWord) override;
    void Bind(halde::platform::DeviceBase& device) override;
    void Resolve() override {}
    float GetScale() const override { return 1.0f; }
    bool IsMultisampled() const override { return false; }
    void SetScaleLimit(float) override {}

    int GetColourFormat() const { return m_ColourFormat; }
    int GetDepthFormat() const { return m_DepthFormat; }

private:
    int m_Width;
    int m_Height;
    int m_ColourFormat;
    int m_DepthFormat;
    // Shared ownership lets a surface's pixels outlive the target while a texture still refers to
    // them.
    std::vector<std::shared_ptr<FakeImage>> m_Surfaces;
};

class FakeVertexBuffer final : public halde::platform::VertexBufferBase {
public:
    // The parentheses choose the count-and-value constructor: size 64 gives 64 zero bytes. The
    // size must not be negative, as the cast would turn it into a huge count.
    FakeVertexBuffer(int size, bool dynamic) : m_Bytes(static_cast<std::size_t>(size), 0), m_FlgDynamic(dynamic) {}

    bool IsNull() const override { return false; }
    int GetSize() const override { return static_cast<int>(m_Bytes.size()); }
    void* Lock() override;
    void Unlock() override;
    void Bind(halde::platform::DeviceBase& device, int stride) override;

    // Reads the memory without a lock and without changing the lock count, so a test can look at
    // the bytes at any point.
    const std::vector<std::uint8_t>& GetBytes() const { return m_Bytes; }
    bool IsDynamic() const { return m_FlgDynamic; }
    // True until the count is back at 0, which lets a test check that locks and unlocks were
    // paired.
    bool IsLocked() const { return m_LockCount != 0; }

private:
    std::vector<std::uint8_t> m_Bytes;
    bool m_FlgDynamic;
    int m_LockCount = 0;
};

class FakeShader final : public halde::platform::ShaderBase {
public:
    // One class serves both kinds of shader, so the stage is what tells them apart once they are
    // bound.
    enum class Stage { kVertex, kPixel };

    // Takes its arguments by value and moves them in, so the shader owns its code and format and
    // does not depend on the caller's buffers.
    FakeShader(Stage stage, std::string code, std::vector<halde::HdVertexElement> format)
        : m_Stage(stage), m_Code(std::move(code)), m_Format(std::move(format))
    {
    }

    bool IsNull() const override { return false; }
    void Bind(halde::platform::DeviceBase& device) override;

    Stage GetStage() const { return m_Stage; }
    const std::string& GetCode() const { return m_Code; }
    const std::vector<halde::HdVertexElement>& GetFormat() const { return m_Format; }

private:
    Stage m_Stage;
    std::string m_Code;
    std::vector<halde::HdVertexElement> m_Format;
};

} // namespace tarn_test
