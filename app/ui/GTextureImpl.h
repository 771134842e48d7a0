#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/ui/GTextureList.h"
#include "app/ui/GTextureTarn.h"
#include "halde/platform/DeviceBase.h"

namespace application {

// The kit's texture as the UI renderer makes it: a kit-visible handle around
// one engine texture. The kit fills it from decoded images, from a size and
// format (its glyph cache, then updated piecewise), or the program hands it
// an engine texture. Textures outlive device resets and the renderer's
// release, after which they stay empty and detached: every InitTexture
// answers false until the kit makes new ones. Every failure leaves the
// placeholder at size 0 x 0.
class GTextureImpl final : public GTextureTarn {
public:
    // Sampler word of textures made here: clamp addressing, the engine's
    // default filtering.
    static constexpr std::uint32_t kSamplerWord = 0x22210;

    // Made empty by the renderer, linked at the front of its list.
    GTextureImpl(std::shared_ptr<GTextureList> list, halde::platform::DeviceBase* device,
                 middleware::uikit::Renderer* renderer);
    ~GTextureImpl() override;

    bool InitTexture(int width, int height, int format, int mipmaps, int targetWidth, int targetHeight) override;
    bool InitTexture(const middleware::uikit::Image* image, int targetWidth, int targetHeight) override;
    bool InitTexture(const halde::platform::TexturePtr& texture, int width, int height) override;
    // Only A8 images into level 0 of an A8 texture; rectangles that do not
    // lie within the image and the texture are skipped.
    void Update(int level, int rectCount, const middleware::uikit::TextureUpdateRect* rects,
                const middleware::uikit::Image* image) override;

    middleware::uikit::Renderer* GetRenderer() const override { return m_Renderer; }
    bool IsDataValid() const override { return !m_EngineTexture->IsNull(); }
    void AddChangeHandler(ChangeHandler* handler) override;
    void RemoveChangeHandler(ChangeHandler* handler) override;

    // --- The renderer's side ------------------------------------------------
    const halde::platform::TexturePtr& GetEngineTexture() const noexcept { return m_EngineTexture; }
    int GetWidth() const noexcept { return m_Width; }
    int GetHeight() const noexcept { return m_Height; }
    // Replaces the engine texture by one sharing its image with the wanted
    // sampler word, when the word differs; the change stays for later draws.
    void FixSampler(std::uint32_t samplerWord);
    // After a device reset: every change handler is told, then asked to
    // fill the texture again.
    void RecreateAfterReset(middleware::uikit::Renderer* renderer);
    // The renderer releases its resources: the texture empties, forgets
    // device and renderer, and tells its change handlers.
    void Detach(middleware::uikit::Renderer* renderer);

private:
    void Reset();
    // Calls fn on every handler; a handler that removes itself during its
    // call does not make the walk skip the next one.
    template <class Fn>
    void ForEachHandler(Fn&& fn);
    bool CopyImage(const middleware::uikit::Image& image);

    std::shared_ptr<GTextureList> m_List;
    GTextureList::Position m_Position;
    halde::platform::TexturePtr m_EngineTexture;
    halde::platform::DeviceBase* m_Device;
    middleware::uikit::Renderer* m_Renderer;
    int m_Width = 0;
    int m_Height = 0;
    std::vector<ChangeHandler*> m_ChangeHandlers;
};

} // namespace application
