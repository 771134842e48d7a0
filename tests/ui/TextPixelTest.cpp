// The kit's texts in the bundled system font drawn through the UI renderer on
// the OpenGL device under SDL's offscreen driver.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "app/ui/GRendererTarnImpl.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

// A region of the frame, grey levels of the red channel.
struct Region {
    int m_Left = 0;
    int m_Top = 0;
    int m_Width = 0;
    int m_Height = 0;
    // Rows from top to bottom, one byte per pixel, m_Width * m_Height of them. A region 400 wide
    // and 150 high holds 60000.
    std::vector<std::uint8_t> m_Red;

    // Takes frame coordinates, not offsets into the region: in a region 400 wide at (50, 50),
    // At(51, 52) reads index 2 * 400 + 1 = 801. Nothing checks the range, so the point must lie
    // inside the region.
    std::uint8_t At(int x, int y) const
    {
        return m_Red[static_cast<std::size_t>((y - m_Top) * m_Width + (x - m_Left))];
    }
};

// The ink box of a string set with FreeType straight from the font file,
// unhinted, pen at (x, baseline).
struct InkBox {
    // The box starts inside out, so the first glyph or pixel measured replaces all four sides.
    // Without any ink it stays inverted and fails a comparison with a real box.
    double m_Left = 1e9, m_Top = 1e9, m_Right = -1e9, m_Bottom = -1e9;
};
// Gives the tests a reference that does not pass through the kit: it walks the pen along the text
// and joins the glyphs' boxes. Here top is the top of the line, from which the baseline is worked
// out. No kerning is applied.
InkBox FreeTypeInk(const std::u32string& text, int size, double x, double top)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string path = std::string(TARN_BUNDLED_DATA) + "/ui/font/DejaVuSans.ttf";
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    // The ascender is in font units, so it is scaled by size / units_per_EM. An ascender of 1900
    // in an em of 2048 at size 40 would put the baseline about 37.1 pixels below top.
    const double baseline = top + static_cast<double>(face->ascender) * size / face->units_per_EM;
    InkBox box;
    for (char32_t c : text) {
        FT_Load_Char(face, c, FT_LOAD_NO_HINTING);
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // FreeType gives these metrics in 64ths of a pixel. Its y axis points up while the frame's
        // points down, so the vertical bearings below are subtracted from the baseline.
        box.m_Left = std::min(box.m_Left, x + m.horiBearingX / 64.0);
        box.m_Right = std::max(box.m_Right, x + (m.horiBearingX + m.width) / 64.0);
        box.m_Top = std::min(box.m_Top, baseline - m.horiBearingY / 64.0);
        box.m_Bottom = std::max(box.m_Bottom, baseline - (m.horiBearingY - m.height) / 64.0);
        // The linear advance is a 16.16 fixed-point number of pixels, hence 65536. It keeps the
        // fraction, so rounding does not add up along the line.
        x += face->glyph->linearHoriAdvance / 65536.0;
    }
    // The face goes before its library, since closing the library would destroy the faces opened
    // from it and leave this handle dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return box;
}

// Runs the kit's text manager on the offscreen renderer. SetUp builds the loader state and the
// manager, Draw renders one text into a fresh frame, and TearDown gives the resources back while
// the device still exists.
class TextPixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        ASSERT_NE(m_Renderer->GetDevice(), nullptr);
        m_Previous = std::filesystem::current_path();
        // The font movie below is opened by a path relative to the data folder, so the working
        // directory moves there and TearDown moves it back.
        std::filesystem::current_path(TARN_BUNDLED_DATA);
        m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(m_Renderer, 0));
        // The program's glyph cache layout.
        uikit::FontCacheManager::TextureConfig config;
        config.m_TextureWidth = config.m_TextureHeight = 512;
        config.m_MaxNumTextures = 8;
        config.m_MaxSlotHeight = 62;
        config.m_SlotPadding = 2;
        m_Loader.GetState<uikit::FontCacheManager>()->SetTextureConfig(config);
        m_Manager = uikit::DrawTextManager::Create(m_Loader, m_Loader.CreateMovie("ui/font/font_system.gfx", 0));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp skipped, and then there is no device to clean
        // up and no directory to restore.
        if (!m_Impl) return;
        std::filesystem::current_path(m_Previous);
        // The manager is let go before the renderer releases its resources. The GL error check
        // comes last so that it covers the release as well.
        m_Manager = nullptr;
        m_Renderer->ReleaseResources();
        tarn_platform_test::ExpectNoGlErrors();
    }

    // Draws the text over a frame of grey 0x40 and reads the region.
    Region Draw(uikit::DrawText& text, int left, int top, int width, int height)
    {
        uikit::Viewport viewport;
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        m_Impl->BeginScene();
        m_Renderer->BeginDisplay(0xFF404040u, viewport, 0.0f, 1280.0f, 0.0f, 720.0f);
        // This empty display just fills the frame with the grey background. The text is drawn
        // afterwards in the manager's own display pass, over that grey.
        m_Renderer->EndDisplay();
        m_Manager->BeginDisplay(viewport);
        text.Display();
        m_Manager->EndDisplay();
        Region region{left, top, width, height, {}};
        const std::vector<std::uint8_t> rgba = m_Impl->ReadTargetPixels(left, top, width, height);
        // Pixels arrive as four bytes each and the red one is kept. The tests use a grey frame,
        // white text and a black shadow, so red stands for the brightness.
        for (std::size_t i = 0; i < rgba.size(); i += 4) region.m_Red.push_back(rgba[i]);
        m_Impl->EndScene();
        return region;
    }

    uikit::Loader m_Loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    halde::HdRefCountablePtr<uikit::DrawTextManager> m_Manager;
    std::filesystem::path m_Previous;
};

// Measures the ink in the drawn frame, compares its box with FreeType's, then repeats the drawing
// after a device loss and expects identical pixels.
TEST_F(TextPixelTest, ALineInTheSystemFontInksWhereFreeTypeSetsItAndSurvivesADeviceReset)
{
    const uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 40.0f, uikit::TextParams::kAlignLeft};
    auto text = m_Manager->CreateText("TARN 64", {100, 100, 600, 200}, &params);
    // The region begins 50 pixels left of and above the text's corner, so ink that strays that way
    // is measured too instead of being cut off.
    const Region frame = Draw(*text, 50, 50, 400, 150);
    InkBox ink{1e9, 1e9, -1e9, -1e9};
    for (int y = 50; y < 200; ++y) {
        for (int x = 50; x < 450; ++x) {
            // The threshold 0xA0 (160) is halfway between the grey 64 and white 255, so a pixel
            // counts as ink once the glyph covers about half of it.
            if (frame.At(x, y) < 0x40 + 0x60) continue;
            ink.m_Left = std::min<double>(ink.m_Left, x);
            ink.m_Top = std::min<double>(ink.m_Top, y);
            // The far sides are the pixels' outer edges: ink whose last column is x 120 ends at
            // 121, which makes it comparable with FreeType's outline box.
            ink.m_Right = std::max<double>(ink.m_Right, x + 1);
            ink.m_Bottom = std::max<double>(ink.m_Bottom, y + 1);
        }
    }
    const InkBox expected = FreeTypeInk(U"TARN 64", 40, 100.0, 100.0);
    // FreeType's edges fall between pixels while the measured ones are whole numbers, so the sides
    // may differ by up to a pixel and a half.
    EXPECT_NEAR(ink.m_Left, expected.m_Left, 1.5);
    EXPECT_NEAR(ink.m_Top, expected.m_Top, 1.5);
    EXPECT_NEAR(ink.m_Right, expected.m_Right, 1.5);
    EXPECT_NEAR(ink.m_Bottom, expected.m_Bottom, 1.5);
    // The middle of the T's bar and of its stem are white.
    const int stemX = static_cast<int>(expected.m_Left + 12.2);
    EXPECT_GT(frame.At(stemX, static_cast<int>(expected.m_Top) + 1), 0xF0);
    EXPECT_GT(frame.At(stemX, static_cast<int>(expected.m_Bottom) - 8), 0xF0);

    // The device loses its textures and resets: the glyphs come back the same.
    m_Impl->SimulateDeviceLoss(1);
    ASSERT_EQ(m_Impl->CheckAndReset(), halde::kDeviceCheckLost);
    ASSERT_EQ(m_Impl->CheckAndReset(), halde::kDeviceCheckReset);
    // The test calls the after-reset hook itself, before the next drawing. The same text object is
    // then drawn again without being rebuilt.
    m_Owner.CallHooks(application::Renderer::kHookAfterReset);
    const Region after = Draw(*text, 50, 50, 400, 150);
    EXPECT_TRUE(after.m_Red == frame.m_Red);
}

TEST_F(TextPixelTest, TheDropShadowDarkensTheFrameBelowAndRightOfTheInkOnly)
{
    const uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 48.0f, uikit::TextParams::kAlignLeft};
    auto text = m_Manager->CreateText("Hit!", {100, 100, 600, 200}, &params);
    // Drawn before the filter is set, this frame is the reference for every pixel of the shadowed
    // one.
    const Region plain = Draw(*text, 90, 90, 200, 90);
    uikit::TextFilter filter;
    filter.m_FlgDropShadow = true;
    filter.m_ShadowOffsetX = 4.0f;
    filter.m_ShadowOffsetY = 4.0f;
    filter.m_ShadowColor = 0xFF000000u;
    text->SetFilters(filter);
    const Region shadowed = Draw(*text, 90, 90, 200, 90);
    int darkened = 0;
    for (int y = 90; y < 180; ++y) {
        for (int x = 90; x < 290; ++x) {
            const std::uint8_t before = plain.At(x, y);
            const std::uint8_t now = shadowed.At(x, y);
            if (before == 0xFF) {
                EXPECT_EQ(now, 0xFF) << "the text stays over its shadow at " << x << "," << y;
            }
            // A margin of 8 levels ignores small blending differences: over the grey 64, a pixel
            // counts as darkened when it falls below 56.
            if (now + 8 < before) {
                ++darkened;
                // The ink 4 pixels up and left casts it (within the pixel
                // the filtering of the glyphs' edges spreads).
                std::uint8_t caster = 0;
                // The shadow is offset by 4 pixels both ways, so the search looks 3 to 5 pixels up
                // and left and keeps the brightest value of the plain frame.
                for (int dy = -5; dy <= -3; ++dy) {
                    for (int dx = -5; dx <= -3; ++dx) caster = std::max(caster, plain.At(x + dx, y + dy));
                }
                EXPECT_GT(caster, 0x40) << x << "," << y;
            }
        }
    }
    // Without a minimum count the loop would also pass if no shadow were drawn at all, since its
    // checks on casters run on darkened pixels.
    EXPECT_GT(darkened, 150);
    EXPECT_EQ(shadowed.At(95, 95), 0x40) << "the frame away from the text";
}

} // namespace
} // namespace application
