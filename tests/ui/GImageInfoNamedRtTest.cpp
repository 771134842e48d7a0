/*
 * Drives UI images that are looked up by name and take their pixels from a named render target,
 * from the name lookup to the texture the UI renderer binds. SetUp puts the renderer and the
 * target factory on one fake device and declares two targets. Each test then creates images by
 * name and checks the target, size and texture they report. The factory is one shared instance, so
 * it is given the device before the declarations and loses it again in TearDown. Resets, shutdown
 * and the device's return are played by calling the owner's hooks directly.
 */
#include "app/ui/GImageInfoNamedRt.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/scene/NamedRTFactory.h"
#include "app/ui/GRendererTarnImpl.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

// The UI renderer and the render-target factory on one recording device,
// with "gfx_ui_dot1_1_dst" (64 x 32) and "gfx_ui_dot1_2_dst" (16 x 16)
// declared; the other figure targets are not.
class GImageInfoNamedRtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The UI renderer is made while the owner has no device yet, so the assertion below shows
        // that it picks the device up when SetDevice hands it over.
        m_Renderer = halde::MakeRefCounted<GRendererTarnImpl>(m_Owner);
        m_Owner.SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<tarn_test::FakeDevice>()));
        ASSERT_NE(m_Renderer->GetDevice(), nullptr);
        NamedRTFactory& targets = NamedRTFactory::GetInstance();
        targets.SetDevice(m_Owner.GetDevice());
        Declare("gfx_ui_dot1_1_dst", 1, 64, 32);
        Declare("gfx_ui_dot1_2_dst", 2, 16, 16);
    }
    // The factory outlives the fixture while the device dies with m_Owner, so a pointer left in
    // place would dangle into the next test.
    void TearDown() override { NamedRTFactory::GetInstance().SetDevice(nullptr); }

    static void Declare(const std::string& name, int index, int width, int height)
    {
        NamedRTDeclaration declaration;
        declaration.m_Name = name;
        declaration.m_Index = index;
        declaration.m_Width = width;
        declaration.m_Height = height;
        declaration.m_SurfaceCount = 1;
        declaration.m_PixelFormat = halde::kColourFormatARGB8;
        NamedRTFactory::GetInstance().Declare(declaration);
    }

    static GImageInfoNamedRt* AsNamedRt(const halde::HdRefCountablePtr<uikit::ImageInfo>& image)
    {
        // A null image and an image of another class both give null, so one check on the result
        // covers both.
        return dynamic_cast<GImageInfoNamedRt*>(image.Get());
    }

    // The image the texture's engine texture shares.
    static const tarn_test::FakeImage* EngineImage(uikit::Texture* texture)
    {
        // The reference cast throws for a texture of another class, while the pointer cast below
        // turns a missing or foreign engine texture into null.
        const auto& engine = dynamic_cast<GTextureImpl&>(*texture).GetEngineTexture();
        const auto* fake = dynamic_cast<const tarn_test::FakeTexture*>(engine.Get());
        return fake ? &fake->GetImage() : nullptr;
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    application::Renderer m_Owner{m_Environment};
    halde::HdRefCountablePtr<GRendererTarnImpl> m_Renderer;
};

TEST_F(GImageInfoNamedRtTest, OnlyExactTableNamesGiveImagesOfTheirTargets)
{
    struct Case {
        const char* m_ImageName;
        const char* m_TargetName; // null: no image at all
    };
    // The refused names change the letter case of "select_dot_01", drop its last character or add
    // one, and "customize" is the bare start of a valid name. The lookup therefore has to compare
    // whole names, case included.
    const Case cases[] = {
        {"select_dot_01", "gfx_ui_dot1_1_dst"},
        {"order_dot_1_01", "gfx_ui_dot1_1_dst"},
        {"customize_dot", "gfx_ui_dot1_1_dst"},
        {"customize_dot_f", "gfx_ui_dot1_2_dst"},
        {"order_dot_1_02", "gfx_ui_dot1_2_dst"},
        {"Select_dot_01", nullptr},
        {"SELECT_DOT_01", nullptr},
        {"select_dot_0", nullptr},
        {"select_dot_01x", nullptr},
        {"customize", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_ImageName);
        const auto image = GImageInfoNamedRt::CreateForImageName(c.m_ImageName);
        if (!c.m_TargetName) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(AsNamedRt(image), nullptr);
        ASSERT_NE(AsNamedRt(image)->GetRenderTarget(), nullptr);
        EXPECT_EQ(AsNamedRt(image)->GetRenderTarget()->GetName(), c.m_TargetName);
    }
    // The three names share the one live target.
    const auto select = GImageInfoNamedRt::CreateForImageName("select_dot_01");
    const auto customize = GImageInfoNamedRt::CreateForImageName("customize_dot");
    // Pointers are compared here, not names, so a second target made under the same name would
    // fail.
    EXPECT_EQ(AsNamedRt(select)->GetRenderTarget(), AsNamedRt(customize)->GetRenderTarget());
}

TEST_F(GImageInfoNamedRtTest, TheTextureSharesTheTargetsSurfaceAndAResetRebindsIt)
{
    const auto image = GImageInfoNamedRt::CreateForImageName("select_dot_01");
    EXPECT_EQ(image->GetWidth(), 64u);
    EXPECT_EQ(image->GetHeight(), 32u);
    uikit::Texture* texture = image->GetTexture(m_Renderer.Get());
    ASSERT_NE(texture, nullptr);
    auto& ours = dynamic_cast<GTextureImpl&>(*texture);
    EXPECT_EQ(ours.GetWidth(), 64);
    EXPECT_EQ(ours.GetHeight(), 32);
    EXPECT_EQ(ours.GetEngineTexture()->GetSamplerWord(), GImageInfoNamedRt::kSamplerWord);
    auto* target = AsNamedRt(image)->GetRenderTarget()->GetDeviceTarget();
    const auto surface = target->GetTexture(0, 0);
    const auto* surfaceImage = &dynamic_cast<const tarn_test::FakeTexture&>(*surface).GetImage();
    EXPECT_EQ(EngineImage(texture), surfaceImage);

    // Holding a reference keeps the old engine texture alive, so its address cannot be reused and
    // the inequality after the reset proves that a new object was made.
    const auto before = ours.GetEngineTexture();
    m_Owner.CallHooks(application::Renderer::kHookAfterReset);
    // The UI texture object survives the reset and only the engine texture inside it is replaced.
    // The new one must show the same surface image and carry the sampler word again.
    EXPECT_EQ(image->GetTexture(m_Renderer.Get()), texture);
    EXPECT_NE(ours.GetEngineTexture(), before);
    EXPECT_EQ(EngineImage(texture), surfaceImage);
    EXPECT_EQ(ours.GetEngineTexture()->GetSamplerWord(), GImageInfoNamedRt::kSamplerWord);

    // The renderer's release takes the target reference: nothing can be
    // filled any more.
    m_Owner.CallHooks(application::Renderer::kHookShutdown);
    EXPECT_EQ(AsNamedRt(image)->GetRenderTarget(), nullptr);
    EXPECT_EQ(image->GetWidth(), 0u);
    // A device that comes back does not give an existing image its target again, so there is still
    // no texture to draw.
    m_Owner.CallHooks(application::Renderer::kHookDeviceReady);
    EXPECT_EQ(image->GetTexture(m_Renderer.Get()), nullptr);
}

TEST_F(GImageInfoNamedRtTest, AnUndeclaredTargetGivesAnImageWithoutTexture)
{
    // This name is in the table, so an image comes back where an unknown name gives null. Only its
    // target is undeclared, and the sizes fall back to 0.
    const auto image = GImageInfoNamedRt::CreateForImageName("order_dot_2_03");
    ASSERT_NE(AsNamedRt(image), nullptr);
    EXPECT_EQ(AsNamedRt(image)->GetRenderTarget(), nullptr);
    EXPECT_EQ(image->GetWidth(), 0u);
    EXPECT_EQ(image->GetHeight(), 0u);
    EXPECT_EQ(image->GetTexture(m_Renderer.Get()), nullptr);
}

} // namespace
} // namespace application
