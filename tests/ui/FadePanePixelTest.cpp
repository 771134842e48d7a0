// The fade pane with the bundled shaders over the bundled title movie, on
// the OpenGL device under SDL's offscreen driver.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "SceneDrawTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/ui/FadePaneNode.h"
#include "app/ui/FadePaneNodeDraw.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;
using tarn_platform_test::Rgba;

// Compares red, green and blue with a tolerance of 3 steps each, which leaves room for rounding in
// the blend: 128 against 125 passes, 128 against 124 fails. Alpha takes no part in the result.
testing::AssertionResult Near(const Rgba& actual, const Rgba& expected)
{
    const auto off = [](int a, int b) { return std::abs(a - b) > 3; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
        return testing::AssertionFailure() << actual << " is not " << expected;
    }
    return testing::AssertionSuccess();
}

// The title at its 30th frame (the logo stands, the prompt shows) in the
// bundled data folder, the pane's draw method declared as the bundled
// scene configuration declares it, and a pane node set up on the device.
class FadePanePixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        // GoogleTest runs TearDown even after a skip, so TearDown has to cope with a fixture that
        // got no further than this line.
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        // The working directory belongs to the whole process, so the old one is kept for TearDown
        // to put back.
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(TARN_BUNDLED_DATA);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        DrawMethodFactory::GetInstance().SetDevice(m_Owner.GetDevice());
        NamedRTFactory::GetInstance().SetDevice(m_Owner.GetDevice());
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ fade_pane = { vdecl = 'p2', vsh = 'fade_pane', "
                               "psh = 'fade_pane', blend_cs = 3, blend_cd = 5 } }"),
                  "");
        // The node is set up only after the shader loads have settled and the factory reports that
        // it is ready.
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
        LuaStack stack(m_Config.L());
        m_Pane = FadePaneNode::Create(stack);
        m_Pane->Setup(m_Owner.GetDevice());
        ASSERT_NE(static_cast<FadePaneNode&>(*m_Pane).GetDraw()->GetDrawMethod(), nullptr) << "the shaders compile";

        m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(m_Renderer, 0));
        auto def = m_Loader.CreateMovie("ui/title.gfx", 0x62);
        ASSERT_TRUE(def);
        m_View = def->CreateInstance(false);
        uikit::Viewport viewport;
        // Buffer and view have the same size, so the movie fills the target and the fixed points
        // read in DrawFrame stay on the same parts of the title.
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        m_View->SetViewport(viewport);
        // The advance by zero seconds counts as frame 1; the loop then takes 29 steps of a
        // sixtieth of a second to reach frame 30.
        m_View->Advance(0.0f, 0);
        for (int frame = 2; frame <= 30; ++frame) m_View->Advance(1.0f / 60.0f, 0);
    }
    void TearDown() override
    {
        // Null when SetUp skipped, in which case nothing below was installed and no directory was
        // changed.
        if (!m_Impl) return;
        // The pane and the view go before the renderer's resources and before the factories lose
        // the device, so neither outlives what it was set up with.
        m_Pane.reset();
        m_View = nullptr;
        m_Renderer->ReleaseResources();
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        std::filesystem::current_path(m_Previous);
        // Checked last, so that errors raised while releasing the resources are caught as well.
        tarn_platform_test::ExpectNoGlErrors();
    }

    // Draws the title, then the pane as the scenes' table draws it, and
    // reads the two points.
    void DrawFrame(Rgba& logo, Rgba& prompt)
    {
        m_Impl->BeginScene();
        m_View->Display();
        DrawOrderTable table;
        m_Pane->SubmitDraws(table);
        table.DrawAll(m_Owner.GetDevice());
        // Both pixels are read before EndScene, after the table has blended the pane over the
        // title. The first point lies on the logo's gold, the second on the prompt bar.
        logo = tarn_platform_test::ReadTargetPixel(*m_Impl, 460, 176);
        prompt = tarn_platform_test::ReadTargetPixel(*m_Impl, 640, 580);
        m_Impl->EndScene();
    }

    uikit::Loader m_Loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    halde::HdRefCountablePtr<uikit::MovieView> m_View;
    scene_test::ConfigState m_Config;
    std::unique_ptr<SceneNode> m_Pane;
    std::filesystem::path m_Previous;
};

// The logo's gold and the prompt bar over the backdrop, as the title draws
// them.
constexpr Rgba kLogoGold{0xFF, 0xD2, 0x3E, 0xFF};
constexpr Rgba kPrompt{29, 47, 100, 0xFF};

// The controller is shared by the whole program, so each row sets both colour and target and does
// not depend on the row before it.
TEST_F(FadePanePixelTest, ThePaneDarkensTheTitleByItsOpacityAndCoversItWhenOpaque)
{
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    struct Case {
        const char* m_Name;
        FadePaneNode::Controller::Values m_Colour;
        // The pane's kind, then its opacity from 0 to 1; the third number is zero in every row.
        FadePaneNode::Controller::Values m_Target;
        Rgba m_Logo;
        Rgba m_Prompt;
    };
    // Half black halves each channel: the logo's 255, 210, 62 become 128, 105, 31, and the
    // prompt's 29, 47, 100 become 15, 24, 50, with halves rounded up. The white row is opaque, so
    // both points must come out the same whatever the title shows there.
    for (const Case& c : {
             Case{"clear", {0, 0, 0}, {0, 0, 0}, kLogoGold, kPrompt},
             Case{"half black", {0, 0, 0}, {0, 0.5f, 0}, {128, 105, 31, 0xFF}, {15, 24, 50, 0xFF}},
             Case{"white", {1, 1, 1}, {1, 1, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
         }) {
        // A fade of zero frames stands on its target at once, so no frame start has to be called
        // before drawing.
        fade.Start(0, c.m_Colour, c.m_Target);
        Rgba logo;
        Rgba prompt;
        DrawFrame(logo, prompt);
        EXPECT_TRUE(Near(logo, c.m_Logo)) << c.m_Name;
        EXPECT_TRUE(Near(prompt, c.m_Prompt)) << c.m_Name;
    }
}

} // namespace
} // namespace application
