/*
 * Checks how ImageInfoBase makes, keeps and drops the texture behind an image, with fakes standing
 * in for texture, renderer and image. GetTexture asks the renderer for a texture, has Recreate
 * fill it, and hands back the same one until OnChange reports that the renderer's resources are
 * released. The fakes record handlers and creations, which is what the test reads.
 */
#include <vector>

#include <gtest/gtest.h>

#include "middleware/uikit/ImageInfo.h"
#include "middleware/uikit/Renderer.h"

namespace middleware::uikit {
namespace {

class FakeTexture final : public Texture {
public:
    Renderer* GetRenderer() const override { return nullptr; }
    bool IsDataValid() const override { return true; }
    void AddChangeHandler(ChangeHandler* handler) override { m_Handlers.push_back(handler); }
    void RemoveChangeHandler(ChangeHandler* handler) override { std::erase(m_Handlers, handler); }
    std::vector<ChangeHandler*> m_Handlers;
};

class FakeRenderer final : public Renderer {
public:
    halde::HdRefCountablePtr<Texture> CreateTexture() override
    {
        // The renderer keeps its own reference to the newest texture, so the test can still
        // inspect it after the image has let go. Each call replaces m_Last.
        ++m_Created;
        m_Last = halde::MakeRefCounted<FakeTexture>();
        return m_Last;
    }
    void BeginDisplay(std::uint32_t, const Viewport&, float, float, float, float) override {}
    void EndDisplay() override {}
    int m_Created = 0;
    halde::HdRefCountablePtr<FakeTexture> m_Last;
};

class TestImage final : public ImageInfoBase {
public:
    unsigned GetWidth() const override { return 4; }
    unsigned GetHeight() const override { return 4; }
    bool Recreate(Renderer*) override { return m_FlgFillable; }
    bool m_FlgFillable = true;
};

TEST(ImageInfoBaseTest, TheTextureIsMadeOnceFilledAndDroppedWithTheRenderersResources)
{
    auto renderer = halde::MakeRefCounted<FakeRenderer>();
    auto image = halde::MakeRefCounted<TestImage>();
    Texture* texture = image->GetTexture(renderer.Get());
    ASSERT_EQ(texture, renderer->m_Last.Get());
    EXPECT_EQ(image->GetTexture(renderer.Get()), texture);
    EXPECT_EQ(renderer->m_Created, 1);
    ASSERT_EQ(renderer->m_Last->m_Handlers.size(), 1u) << "follows the texture";

    image->OnChange(renderer.Get(), Texture::kChangeDeviceReset);
    EXPECT_EQ(image->GetTexture(renderer.Get()), texture) << "kept over a reset";
    image->OnChange(renderer.Get(), Texture::kChangeRendererReleased);
    // This has to be read before the next GetTexture, which overwrites m_Last with the second
    // texture.
    EXPECT_TRUE(renderer->m_Last->m_Handlers.empty());
    EXPECT_NE(image->GetTexture(renderer.Get()), nullptr);
    EXPECT_EQ(renderer->m_Created, 2) << "a new one after the release";

    auto unfillable = halde::MakeRefCounted<TestImage>();
    unfillable->m_FlgFillable = false;
    EXPECT_EQ(unfillable->GetTexture(renderer.Get()), nullptr);
    // m_Last is now the third texture, made for the failed fill. A count of 1 means the renderer's
    // own reference is the only one left.
    EXPECT_EQ(renderer->m_Last->GetRefCount(), 1) << "the failed texture is dropped";
}

} // namespace
} // namespace middleware::uikit
