#pragma once

#include "halde/platform/TextureBase.h"
#include "middleware/uikit/Texture.h"

namespace application {

// A kit texture that the program can also fill with an existing engine
// texture (a render target's, for instance).
class GTextureTarn : public middleware::uikit::Texture {
public:
    using Texture::InitTexture;

    // Shows texture; the kit's size is width and height where not 0, else the
    // texture's own. False (and the texture emptied) for the placeholder or
    // without a device.
    virtual bool InitTexture(const halde::platform::TexturePtr& texture, int width, int height) = 0;
};

} // namespace application
