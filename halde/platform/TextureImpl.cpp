/*
 * Binds a shared image to a device stage with this object's own sampler word, and makes further
 * views of that image.
 */
#include "halde/platform/TextureImpl.h"

#include "halde/platform/DeviceImpl.h"

namespace halde::platform {

TextureImpl::TextureImpl(AuxTexturePtr texture, std::uint32_t samplerWord)
    : m_ColourFormat(texture->GetFormat().m_ColourFormat), m_SamplerWord(samplerWord), m_Texture(std::move(texture))
{
}

void TextureImpl::Bind(DeviceBase& device, int stage)
{
    if (DeviceImpl* impl = DeviceImpl::FromBase(device)) {
        // Pending contents are uploaded first, so that the stage gets the current image.
        m_Texture->UploadPending();
        impl->BindTextureStage(stage, m_Texture->GetName(), m_SamplerWord);
    }
}

TexturePtr TextureImpl::CloneWithSamplerState(std::uint32_t samplerWord)
{
    return TexturePtr(new TextureImpl(m_Texture, samplerWord), kAdoptRef);
}

} // namespace halde::platform
