#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "middleware/uikit/Image.h"

namespace middleware::uikit {

class Renderer;

// A texture the program's renderer makes for the kit. Reference counted; the
// kit may release textures on any thread.
class Texture : public halde::HdRefCountable<Texture, halde::HdAtomicInt> {
public:
    // Kinds of change told to change handlers.
    enum ChangeKind : int { kChangeDataLost = 0, kChangeDeviceReset = 1, kChangeRendererReleased = 2 };

    // Told when the texture's contents change; asked to fill it again after
    // a device reset.
    class ChangeHandler {
    public:
        virtual ~ChangeHandler() = default;
        virtual void OnChange(Renderer* renderer, int kind) = 0;
        virtual bool Recreate(Renderer* renderer) = 0;
    };

    // Fills the texture. A texture that cannot be filled answers false from
    // each; only the program's renderer makes textures that can.
    //
    // An empty texture of width x height in an image format (ARGB8888,
    // RGB888 or A8), to be filled piecewise with Update; the target size,
    // where not 0, is the size the kit sees.
    virtual bool InitTexture(int /*width*/, int /*height*/, int /*format*/, int /*mipmaps*/, int /*targetWidth*/,
                             int /*targetHeight*/)
    {
        return false;
    }
    // The image's contents; a null image (or one without data) empties the
    // texture and answers true.
    virtual bool InitTexture(const Image* /*image*/, int /*targetWidth*/, int /*targetHeight*/) { return false; }
    virtual bool InitTextureFromFile(const char* /*fileName*/, int /*targetWidth*/, int /*targetHeight*/)
    {
        return false;
    }
    // Copies rectangles of the image into a level.
    virtual void Update(int /*level*/, int /*rectCount*/, const TextureUpdateRect* /*rects*/, const Image* /*image*/) {}

    virtual Renderer* GetRenderer() const = 0;
    virtual bool IsDataValid() const = 0;
    virtual void AddChangeHandler(ChangeHandler* handler) = 0;
    virtual void RemoveChangeHandler(ChangeHandler* handler) = 0;

    // An opaque handle the kit keeps with the texture.
    void* GetUserData() const noexcept { return m_UserData; }
    void SetUserData(void* data) noexcept { m_UserData = data; }

private:
    void* m_UserData = nullptr;
};

} // namespace middleware::uikit
