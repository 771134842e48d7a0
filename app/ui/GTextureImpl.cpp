/*
 * Backs a kit texture with an engine texture that is created and filled from an image, created
 * empty and filled in rectangles, or handed in ready made. A texture without pixels holds the
 * shared placeholder instead of a null pointer, so methods test IsNull rather than the pointer.
 * The width and height kept beside it are the size asked for and may differ from the engine
 * texture's. Change handlers learn of lost data, a device reset and the renderer's release. After
 * Detach no new pixels are accepted.
 */
#include "app/ui/GTextureImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

using middleware::uikit::Image;

halde::platform::TexturePtr Placeholder() { return halde::platform::NullResourceFactoryBase::GetInstance().NullTexture(); }

// The engine format for an image format; kColourFormatNone for one that is
// refused.
int ToEngineFormat(int imageFormat)
{
    using namespace middleware::uikit;
    switch (imageFormat) {
    case kImageARGB8888:
    case kImageRGB888: return halde::kColourFormatARGB8;
    case kImageL8: return halde::kColourFormatL8;
    case kImageA8: return halde::kColourFormatA8;
    case kImageDXT1: return halde::kColourFormatDXT1;
    case kImageDXT3: return halde::kColourFormatDXT3;
    case kImageDXT5: return halde::kColourFormatDXT5;
    default: return halde::kColourFormatNone;
    }
}

// How one image format's rows are laid out and converted.
struct RowLayout {
    int m_Rows = 0;        // rows (of blocks for DXT) to copy
    int m_SourceBytes = 0; // bytes read per row
    int m_TargetBytes = 0; // bytes written per row
};

RowLayout GetRowLayout(const Image& image)
{
    using namespace middleware::uikit;
    // DXT stores blocks of 4 by 4 pixels, so partial blocks round up: a 10 by 10 image has 3 by 3
    // blocks, 24 bytes a row in DXT1 and 48 in DXT3 or DXT5.
    const int blocksWide = (image.m_Width + 3) / 4;
    const int blockRows = (image.m_Height + 3) / 4;
    switch (image.m_Format) {
    case kImageARGB8888: return {image.m_Height, image.m_Width * 4, image.m_Width * 4};
    case kImageRGB888: return {image.m_Height, image.m_Width * 3, image.m_Width * 4};
    case kImageL8:
    case kImageA8: return {image.m_Height, image.m_Width, image.m_Width};
    case kImageDXT1: return {blockRows, blocksWide * 8, blocksWide * 8};
    case kImageDXT3:
    case kImageDXT5: return {blockRows, blocksWide * 16, blocksWide * 16};
    default: return {};
    }
}

// One row in the engine's layout: A8R8G8B8 is B, G, R, A in memory, where
// the kit's ARGB8888 is R, G, B, A.
void ConvertRow(int format, const std::uint8_t* in, std::uint8_t* out, const RowLayout& layout)
{
    using namespace middleware::uikit;
    if (format == kImageARGB8888) {
        for (int i = 0; i < layout.m_SourceBytes; i += 4) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            out[i + 3] = in[i + 3];
        }
    } else if (format == kImageRGB888) {
        // (s0, s1, s2) becomes the word 0xFF000000 + s0 << 16 + s1 << 8 + s2.
        for (int i = 0, o = 0; i < layout.m_SourceBytes; i += 3, o += 4) {
            // Source bytes 1, 2, 3 are written as 3, 2, 1, FF; the source has no alpha, so the
            // pixel is made opaque.
            out[o] = in[i + 2];
            out[o + 1] = in[i + 1];
            out[o + 2] = in[i];
            out[o + 3] = 0xFF;
        }
    } else {
        std::memcpy(out, in, static_cast<std::size_t>(layout.m_SourceBytes));
    }
}

bool IsBlockFormat(int format)
{
    return format == middleware::uikit::kImageDXT1 || format == middleware::uikit::kImageDXT3 ||
           format == middleware::uikit::kImageDXT5;
}

} // namespace

GTextureImpl::GTextureImpl(std::shared_ptr<GTextureList> list, halde::platform::DeviceBase* device,
                           middleware::uikit::Renderer* renderer)
    : m_List(std::move(list)), m_EngineTexture(Placeholder()), m_Device(device), m_Renderer(renderer)
{
    // The position is kept because Unlink needs it in the destructor. Ownership of the list is
    // shared, so it lives at least as long as this texture.
    m_Position = m_List->Link(this);
}

GTextureImpl::~GTextureImpl()
{
    // Unlinked first: a walk that meets this texture now finds its count at 0
    // and skips it.
    m_List->Unlink(m_Position);
    m_List->ReleaseEngineTexture(std::exchange(m_EngineTexture, nullptr));
}

void GTextureImpl::Reset()
{
    m_EngineTexture = Placeholder();
    m_Width = 0;
    m_Height = 0;
}

template <class Fn>
void GTextureImpl::ForEachHandler(Fn&& fn)
{
    // A handler may drop the last outside reference to this texture; the hold keeps the object and
    // its handler list alive until the walk ends.
    const halde::HdRefCountablePtr<GTextureImpl> hold(this);
    for (std::size_t i = 0; i < m_ChangeHandlers.size();) {
        ChangeHandler* handler = m_ChangeHandlers[i];
        fn(*handler);
        // Handlers may remove themselves during the call. When slot i no longer holds the handler
        // just called, the next one has moved into it, so i stays: with A, B, C, if A removes
        // itself, B is at 0 and is called next.
        if (i < m_ChangeHandlers.size() && m_ChangeHandlers[i] == handler) ++i;
    }
}

bool GTextureImpl::InitTexture(int width, int height, int format, int, int targetWidth, int targetHeight)
{
    using namespace middleware::uikit;
    // Without a device the texture held so far is left untouched; the failures further on reset
    // it.
    if (!m_Device) return false;
    int engineFormat = halde::kColourFormatNone;
    if (format == kImageARGB8888 || format == kImageRGB888) engineFormat = halde::kColourFormatARGB8;
    if (format == kImageA8) engineFormat = halde::kColourFormatA8;
    if (engineFormat == halde::kColourFormatNone) {
        Reset();
        return false;
    }
    // Filled piecewise by Update: locks keep what is there.
    m_EngineTexture = m_Device->CreateDynamicTexture(width, height, engineFormat, kSamplerWord, true);
    if (m_EngineTexture->IsNull()) {
        Reset();
        return false;
    }
    // A target size of 0 means the pixel size. A 256 by 128 texture with a target of 200 by 100
    // keeps 200 and 100 here.
    m_Width = targetWidth != 0 ? targetWidth : width;
    m_Height = targetHeight != 0 ? targetHeight : height;
    return true;
}

bool GTextureImpl::InitTexture(const Image* image, int targetWidth, int targetHeight)
{
    // No image is a valid request and needs no device: the texture is emptied, the handlers are
    // told, and the result is true.
    if (!image || !image->m_Data) {
        Reset();
        ForEachHandler([this](ChangeHandler& handler) { handler.OnChange(m_Renderer, kChangeDataLost); });
        return true;
    }
    if (!m_Device) return false;
    const int engineFormat = ToEngineFormat(image->m_Format);
    if (engineFormat == halde::kColourFormatNone) {
        Reset();
        return false;
    }
    m_Width = targetWidth != 0 ? targetWidth : image->m_Width;
    m_Height = targetHeight != 0 ? targetHeight : image->m_Height;
    // The engine texture is kept when size and format still match, which spares making one for
    // each new image. RGB888 and ARGB8888 share an engine format, so changing between them keeps
    // it too.
    const halde::platform::TextureBase& current = *m_EngineTexture;
    if (current.IsNull() || current.GetWidth() != image->m_Width || current.GetHeight() != image->m_Height ||
        current.GetFormat() != engineFormat) {
        m_EngineTexture =
            m_Device->CreateDynamicTexture(image->m_Width, image->m_Height, engineFormat, kSamplerWord, false);
        if (m_EngineTexture->IsNull()) {
            Reset();
            return false;
        }
    }
    if (!CopyImage(*image)) {
        Reset();
        return false;
    }
    return true;
}

bool GTextureImpl::CopyImage(const Image& image)
{
    const RowLayout layout = GetRowLayout(image);
    // Refuses unknown formats and empty images, whose layout has no rows or no bytes, and a source
    // pitch too small to hold a row.
    if (layout.m_Rows <= 0 || layout.m_SourceBytes <= 0 || image.m_Pitch < layout.m_SourceBytes) return false;
    halde::platform::TextureBase& texture = *m_EngineTexture;
    if (!texture.Lock()) return false;
    const halde::platform::TextureLevelData level = texture.GetLevelData(0);
    // Block rows are written at the pitch with its low three bits cleared.
    const int pitch = IsBlockFormat(image.m_Format) ? level.m_Pitch & ~7 : level.m_Pitch;
    // Compared after the rounding: a block pitch of 28 counts as 24, which still holds three DXT1
    // blocks.
    const bool fits = level.m_Data && pitch >= layout.m_TargetBytes;
    if (fits) {
        auto* out = static_cast<std::uint8_t*>(level.m_Data);
        for (int row = 0; row < layout.m_Rows; ++row) {
            ConvertRow(image.m_Format, image.m_Data + static_cast<std::size_t>(row) * image.m_Pitch,
                       out + static_cast<std::size_t>(row) * pitch, layout);
        }
    }
    texture.Unlock();
    return fits;
}

bool GTextureImpl::InitTexture(const halde::platform::TexturePtr& texture, int width, int height)
{
    if (!m_Device) return false;
    if (!texture || texture->IsNull()) {
        Reset();
        return false;
    }
    m_EngineTexture = texture;
    m_Width = width != 0 ? width : texture->GetWidth();
    m_Height = height != 0 ? height : texture->GetHeight();
    return true;
}

void GTextureImpl::Update(int level, int rectCount, const middleware::uikit::TextureUpdateRect* rects,
                         const Image* image)
{
    halde::platform::TextureBase& texture = *m_EngineTexture;
    // Only level 0 of an A8 texture can be updated, and only from an A8 image; one byte a pixel
    // lets the copies below use pixel positions as byte offsets.
    if (texture.IsNull() || level != 0 || !rects || !image || !image->m_Data ||
        image->m_Format != middleware::uikit::kImageA8 || texture.GetFormat() != halde::kColourFormatA8) {
        return;
    }
    if (!texture.Lock()) return;
    const halde::platform::TextureLevelData data = texture.GetLevelData(0);
    auto* out = static_cast<std::uint8_t*>(data.m_Data);
    for (int i = 0; out && i < rectCount; ++i) {
        const auto& r = rects[i];
        const int width = r.m_SrcRight - r.m_SrcLeft;
        const int height = r.m_SrcBottom - r.m_SrcTop;
        const bool inImage = r.m_SrcLeft >= 0 && r.m_SrcTop >= 0 && width > 0 && height > 0 &&
                             r.m_SrcRight <= image->m_Width && r.m_SrcBottom <= image->m_Height &&
                             r.m_SrcRight <= image->m_Pitch;
        // Written as a subtraction so that a large destination cannot overflow a sum: a rectangle
        // 16 wide in a texture 256 wide may start at 240 at most.
        const bool inTexture = r.m_DestX >= 0 && r.m_DestY >= 0 && r.m_DestX <= texture.GetWidth() - width &&
                               r.m_DestY <= texture.GetHeight() - height;
        if (!inImage || !inTexture) continue;
        for (int row = 0; row < height; ++row) {
            std::memcpy(out + static_cast<std::size_t>(r.m_DestY + row) * data.m_Pitch + r.m_DestX,
                        image->m_Data + static_cast<std::size_t>(r.m_SrcTop + row) * image->m_Pitch + r.m_SrcLeft,
                        static_cast<std::size_t>(width));
        }
    }
    texture.Unlock();
}

void GTextureImpl::AddChangeHandler(ChangeHandler* handler)
{
    if (handler) m_ChangeHandlers.push_back(handler);
}

void GTextureImpl::RemoveChangeHandler(ChangeHandler* handler)
{
    const auto found = std::find(m_ChangeHandlers.begin(), m_ChangeHandlers.end(), handler);
    // Only the first match goes, so a handler added twice must be removed twice.
    if (found == m_ChangeHandlers.end()) return;
    m_ChangeHandlers.erase(found);
    if (m_ChangeHandlers.empty()) m_ChangeHandlers.shrink_to_fit();
}

void GTextureImpl::FixSampler(std::uint32_t samplerWord)
{
    // The sampler word belongs to the engine texture, so a different word takes a clone; the
    // placeholder and a texture that already matches are left alone.
    if (m_EngineTexture->IsNull() || !m_Device || m_EngineTexture->GetSamplerWord() == samplerWord) return;
    m_EngineTexture = m_Device->CloneTexture(*m_EngineTexture, samplerWord);
}

void GTextureImpl::RecreateAfterReset(middleware::uikit::Renderer* renderer)
{
    // Two separate walks, so that handlers hear of the reset before the first of them recreates
    // anything.
    ForEachHandler([renderer](ChangeHandler& handler) { handler.OnChange(renderer, kChangeDeviceReset); });
    ForEachHandler([renderer](ChangeHandler& handler) { handler.Recreate(renderer); });
}

void GTextureImpl::Detach(middleware::uikit::Renderer* renderer)
{
    // State is cleared before the handlers run, so one that offers an image during the call is
    // refused. They get the renderer from the argument, as the member is already null.
    Reset();
    m_Device = nullptr;
    m_Renderer = nullptr;
    ForEachHandler([renderer](ChangeHandler& handler) { handler.OnChange(renderer, kChangeRendererReleased); });
}

} // namespace application
