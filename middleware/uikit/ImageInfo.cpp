/*
 * Keeps one lazily made texture per image, registering for its changes only after Recreate has
 * filled it and unregistering whenever it is dropped.
 */
#include "middleware/uikit/ImageInfo.h"

#include "middleware/uikit/Renderer.h"

namespace middleware::uikit {

ImageInfoBase::~ImageInfoBase() { DropTexture(); }

Texture* ImageInfoBase::GetTexture(Renderer* renderer)
{
    // A texture already made is returned whichever renderer is passed, null included.
    if (m_Texture || !renderer) return m_Texture.Get();
    m_Texture = renderer->CreateTexture();
    if (!m_Texture) return nullptr;
    if (!Recreate(renderer)) {
        m_Texture = nullptr;
        return nullptr;
    }
    m_Texture->AddChangeHandler(this);
    return m_Texture.Get();
}

void ImageInfoBase::OnChange(Renderer*, int kind)
{
    if (kind == Texture::kChangeRendererReleased) DropTexture();
}

void ImageInfoBase::DropTexture() noexcept
{
    if (!m_Texture) return;
    m_Texture->RemoveChangeHandler(this);
    m_Texture = nullptr;
}

} // namespace middleware::uikit
