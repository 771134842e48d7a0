#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/Texture.h"

namespace middleware::uikit {

class Renderer;

// An image a movie shows: its size and the texture that holds it.
class ImageInfo : public halde::HdRefCountable<ImageInfo, halde::HdAtomicInt> {
public:
    virtual unsigned GetWidth() const = 0;
    virtual unsigned GetHeight() const = 0;
    // The texture for renderer, made on first use; null when none can be.
    virtual Texture* GetTexture(Renderer* renderer) = 0;
};

// An image info that makes its texture from the renderer and fills it
// through Recreate, which derived images supply.
class ImageInfoBase : public ImageInfo, public Texture::ChangeHandler {
public:
    ~ImageInfoBase() override;

    // Without a texture: asks the renderer for one and fills it with
    // Recreate; on success the image follows the texture's changes, on
    // failure the texture is dropped and the answer is null.
    Texture* GetTexture(Renderer* renderer) override;
    // A renderer that released its resources takes the texture with it.
    void OnChange(Renderer* renderer, int kind) override;

protected:
    Texture* GetCurrentTexture() const noexcept { return m_Texture.Get(); }

private:
    void DropTexture() noexcept;

    halde::HdRefCountablePtr<Texture> m_Texture;
};

} // namespace middleware::uikit
