/*
 * Presents one shared image as a texture with its own sampler word. Size, levels and locking are
 * forwarded to the image, while the sampler word and the colour format index are kept here.
 */
#pragma once

#include <cstdint>

#include "halde/platform/AuxTexture.h"
#include "halde/platform/TextureBase.h"

namespace halde::platform {

// A texture as drawing code holds it: an AuxTexture, which other texture
// objects may share, seen with one sampler word.
class TextureImpl final : public TextureBase {
public:
    // The texture must not be null: its format is read at once, and the other methods use it
    // unchecked.
    TextureImpl(AuxTexturePtr texture, std::uint32_t samplerWord);

    bool IsNull() const override { return false; }
    int GetWidth() const override { return m_Texture->GetDesc().m_Width; }
    int GetHeight() const override { return m_Texture->GetDesc().m_Height; }
    int GetLevels() const override { return m_Texture->GetDesc().m_Levels; }
    int GetFormat() const override { return m_ColourFormat; }
    void GetSamplerState(std::uint32_t& samplerWord) const override { samplerWord = m_SamplerWord; }
    bool IsLocked() const override { return m_Texture->IsLocked(); }
    // The lock belongs to the shared image, so locking through one object shows as locked in its
    // clones too.
    bool Lock() override { return m_Texture->Lock(); }
    void Unlock() override { m_Texture->Unlock(); }
    TextureLevelData GetLevelData(int level) const override { return m_Texture->GetLevelData(level); }
    void Bind(DeviceBase& device, int stage) override;
    TexturePtr CloneWithSamplerState(std::uint32_t samplerWord) override;

    AuxTexture& GetAuxTexture() const { return *m_Texture; }

private:
    // Declared before m_Texture because the constructor reads the format from its argument before
    // moving it away.
    int m_ColourFormat;
    std::uint32_t m_SamplerWord;
    AuxTexturePtr m_Texture;
};

} // namespace halde::platform
