// The bundled title movie and bitmap fills drawn by the kit through the UI
// renderer on the OpenGL device under SDL's offscreen driver.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "app/ui/GRendererTarnImpl.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"
#include "tools/png/PngImage.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;
using tarn_platform_test::Rgba;

// Compares red, green and blue but not alpha. A channel may be off by exactly the tolerance: with
// 3, a value of 27 still matches 24 and 28 does not. On failure both colours are printed.
testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 3)
{
    const auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
        return testing::AssertionFailure() << actual << " is not " << expected;
    }
    return testing::AssertionSuccess();
}

// Plays one movie at a time on the offscreen renderer. A test calls Play, then brackets its pixel
// reads between Draw and EndDraw, and may advance m_View between frames.
class TitleMoviePixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        ASSERT_NE(m_Renderer->GetDevice(), nullptr);
        m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(m_Renderer, 0));
        m_Previous = std::filesystem::current_path();
    }
    void TearDown() override
    {
        if (!m_Impl) return;
        std::filesystem::current_path(m_Previous);
        // The view goes before the renderer releases its resources, and the GL error check follows
        // both so that it covers the clean-up.
        m_View = nullptr;
        m_Renderer->ReleaseResources();
        tarn_platform_test::ExpectNoGlErrors();
    }

    // Loads the movie at path (relative to folder) and shows frame 1.
    void Play(const std::filesystem::path& folder, const char* path)
    {
        // Movie paths are relative, so the working directory moves to the folder first. TearDown
        // restores the earlier one.
        std::filesystem::current_path(folder);
        auto def = m_Loader.CreateMovie(path, 0x62);
        ASSERT_TRUE(def) << path;
        m_View = def->CreateInstance(false);
        uikit::Viewport viewport;
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        m_View->SetViewport(viewport);
        // No time passes here, so the view stays on its first frame, index 0 in GetCurrentFrame.
        m_View->Advance(0.0f, 0);
    }
    // Draws the view's frame into the device's frame and keeps it readable.
    void Draw()
    {
        // The scene is left open on purpose: At reads the target while it is open, and EndDraw
        // must follow the last read before another Draw.
        m_Impl->BeginScene();
        m_View->Display();
    }
    void EndDraw() { m_Impl->EndScene(); }
    Rgba At(int x, int y) { return tarn_platform_test::ReadTargetPixel(*m_Impl, x, y); }

    uikit::Loader m_Loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    halde::HdRefCountablePtr<uikit::MovieView> m_View;
    std::filesystem::path m_Previous;
};

// The backdrop's middle colour (x 640), the logo's gold at the top of its "T" and
// the prompt bar at 30 % over the backdrop.
constexpr Rgba kBackdrop{0x18, 0x24, 0x4A, 0xFF};
constexpr Rgba kLogoGold{0xFF, 0xD2, 0x3E, 0xFF};
// Depends on kBackdrop: 70 % of its red 24 gives about 17 and the bar adds about 12, which makes
// 29. A new backdrop colour needs this one worked out again.
constexpr Rgba kPrompt{29, 47, 100, 0xFF};

// Checks the movie at frames 1, 30 and 60, with a device loss at frame 30. The same points are
// read at several frames, so a change of colour shows what moved in.
TEST_F(TitleMoviePixelTest, TheTitleSlidesItsLogoInAndKeepsItOverADeviceReset)
{
    Play(TARN_BUNDLED_DATA, "ui/title.gfx");
    Draw();
    EXPECT_TRUE(Near(At(640, 176), kBackdrop)) << "frame 1: the logo is still off the stage, its mask unseen";
    EXPECT_TRUE(Near(At(640, 580), kBackdrop)) << "frame 1: the prompt is clear";
    EndDraw();

    // These 29 steps of a sixtieth of a second lead from frame 1 to frame 30, which the zero-based
    // GetCurrentFrame reports as 29.
    for (int frame = 2; frame <= 30; ++frame) m_View->Advance(1.0f / 60.0f, 0);
    ASSERT_EQ(m_View->GetCurrentFrame(), 29u);
    Draw();
    EXPECT_TRUE(Near(At(460, 176), kLogoGold)) << "frame 30: the logo stands";
    EXPECT_TRUE(Near(At(633, 165), kBackdrop)) << "frame 30: between the letters, before the light";
    EXPECT_TRUE(Near(At(640, 580), kPrompt));
    EndDraw();

    // The device loses its textures and resets; the renderer's hook has the
    // images fill them again.
    m_Impl->SimulateDeviceLoss(1);
    ASSERT_EQ(m_Impl->CheckAndReset(), halde::kDeviceCheckLost);
    ASSERT_EQ(m_Impl->CheckAndReset(), halde::kDeviceCheckReset);
    m_Owner.CallHooks(application::Renderer::kHookAfterReset);
    // The view has not advanced since the loss, so the same frame 30 must come back from refilled
    // textures.
    Draw();
    EXPECT_TRUE(Near(At(460, 176), kLogoGold)) << "the logo after the reset";
    EXPECT_TRUE(Near(At(640, 580), kPrompt));
    EndDraw();

    // Frame 60: the light, centred near x 633, brightens the logo's letters
    // only (its mask spans y 160..320, inside the logo's bitmap).
    for (int frame = 31; frame <= 60; ++frame) m_View->Advance(1.0f / 60.0f, 0);
    Draw();
    // At frame 30 this point showed the backdrop, whose red is 24, so a red above 150 must come
    // from the light.
    EXPECT_GT(At(633, 165).r, 150) << "the additive light inside the mask";
    // The points at y 150 and 330 lie 10 pixels outside the mask's span, in the same column as the
    // lit one.
    EXPECT_TRUE(Near(At(633, 150), kBackdrop)) << "nothing of it above the mask";
    EXPECT_TRUE(Near(At(633, 330), kBackdrop)) << "nothing of it below the mask";
    EndDraw();
}

// Writes a two-pixel image and a small movie to a temporary folder, then reads the pixels of three
// bitmaps that fill their boxes in different ways.
TEST_F(TitleMoviePixelTest, BitmapsRepeatAtTheirOwnSizeOrStretchPointOrSmooth)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarn_title_pixels_XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder / "ui");
    // A black pixel beside a white one.
    const PngImage pair{2, 1, PngImage::Layout::kGrey, {0, 255}};
    std::string error;
    ASSERT_TRUE(PngImage::Save((folder / "ui/pair.png").string(), pair, error)) << error;
    std::FILE* movie = std::fopen((folder / "ui/pair.gfx").c_str(), "wb");
    // The red background differs from black, white and grey, so a pixel that no bitmap covers
    // stands out. The image is named without its folder because it lies beside the movie.
    std::fputs(R"(return movie{width = 1280, height = 720, background = 0xFF0000, root = sprite{children = {
        bitmap{file = "pair.png", w = 8, h = 2, ["repeat"] = true, smooth = false},
        bitmap{file = "pair.png", y = 10, w = 8, h = 2, smooth = false},
        bitmap{file = "pair.png", y = 20, w = 200, h = 2, smooth = true}}}})",
               movie);
    // Closing flushes the buffered text to disk, which has to happen before Play opens the movie.
    std::fclose(movie);
    Play(folder, "ui/pair.gfx");
    Draw();
    constexpr Rgba kBlack{0, 0, 0, 0xFF};
    constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};
    for (int x = 0; x < 8; ++x) {
        // Repeating puts four copies of the pair across 8 pixels, so the colours alternate.
        // Stretching gives each texel 4 pixels, so the change comes at x 4.
        EXPECT_TRUE(Near(At(x, 0), x % 2 == 0 ? kBlack : kWhite)) << "repeat at x " << x;
        EXPECT_TRUE(Near(At(x, 10), x < 4 ? kBlack : kWhite)) << "stretched at x " << x;
    }
    EXPECT_TRUE(Near(At(10, 20), kBlack)) << "smooth: black by the left edge";
    EXPECT_TRUE(Near(At(190, 20), kWhite)) << "smooth: white by the right edge";
    // Across 200 pixels the two texel centres fall at x 50 and 150. The centre of pixel 100 is at
    // 100.5, just past halfway, which gives about 129 against the expected 128.
    EXPECT_TRUE(Near(At(100, 20), {0x80, 0x80, 0x80, 0xFF}, 8)) << "smooth: grey between the texel centres";
    EXPECT_TRUE(Near(At(8, 0), {0xFF, 0, 0, 0xFF})) << "nothing past the bitmap";
    EndDraw();
    // The process leaves the temporary folder before it is deleted, so the working directory does
    // not point at a removed one.
    std::filesystem::current_path(m_Previous);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace application
