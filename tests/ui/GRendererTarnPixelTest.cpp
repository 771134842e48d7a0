// The UI renderer on the OpenGL device under SDL's offscreen driver: its
// programs compile, and fills, bitmaps, glyphs, blend modes and nested masks
// land on the frame as the kit asks; a target without stencil draws masked
// content whole.
#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "app/ui/GRendererTarnImpl.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;
using tarn_platform_test::Rgba;

// The colour every test's frame starts from: the value 0xFF808080, given to BeginDisplay, as
// separate channels. A probe equal to it shows that nothing was drawn there.
constexpr Rgba kGrey{0x80, 0x80, 0x80, 0xFF};

// Compares channel by channel and accepts a difference of up to 2, so rounding while blending or
// filtering does not fail a test. The result carries both colours in its message, which a plain
// bool inside EXPECT_TRUE would lose.
testing::AssertionResult Near(const Rgba& actual, const Rgba& expected)
{
    const auto off = [](int a, int b) { return std::abs(a - b) > 2; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a)) {
        return testing::AssertionFailure() << actual << " is not " << expected;
    }
    return testing::AssertionSuccess();
}

class GRendererTarnPixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        // The skip comes before the first use of the renderer. GoogleTest still runs TearDown
        // after a skip in SetUp, which is why TearDown tests m_Impl first.
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        ASSERT_NE(m_Renderer->GetDevice(), nullptr) << "the programs compile and the buffers are made";
        m_Impl->BeginScene();
        uikit::Viewport viewport;
        // The viewport and the stage have the same extent, 1280 by 720, so one stage unit is one
        // pixel and the tests can use the same numbers for shapes and for probes.
        viewport.m_Width = 1280;
        viewport.m_Height = 720;
        m_Renderer->BeginDisplay(0xFF808080, viewport, 0.0f, 1280.0f, 0.0f, 720.0f);
    }
    void TearDown() override
    {
        if (!m_Impl) return;
        m_Renderer->EndDisplay();
        m_Impl->EndScene();
        m_Renderer->ReleaseResources();
        // Dropping the texture here, and not when the fixture is destroyed, puts its release
        // before the check for GL errors.
        m_Texture = nullptr;
        tarn_platform_test::ExpectNoGlErrors();
    }

    // A rectangle of the stage with the fill style.
    void FillRect(int left, int top, int right, int bottom)
    {
        // Corners run from top left to top right, bottom right and bottom left; the two triangles
        // share the diagonal from corner 0 to corner 2. Coordinates must fit 16 bits. Both arrays
        // die on return, so each call has to set vertices and indices again before it draws.
        const std::array<std::int16_t, 8> corners = {
            static_cast<std::int16_t>(left),  static_cast<std::int16_t>(top),
            static_cast<std::int16_t>(right), static_cast<std::int16_t>(top),
            static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom),
            static_cast<std::int16_t>(left),  static_cast<std::int16_t>(bottom)};
        const std::array<std::uint16_t, 6> indices = {0, 1, 2, 0, 2, 3};
        m_Renderer->SetVertexData(corners.data(), 4, uikit::kVertexXY16i);
        m_Renderer->SetIndexData(indices.data(), 6, uikit::kIndex16);
        m_Renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    }

    uikit::Texture& MakeTexture(int format, int width, int height, std::vector<std::uint8_t> pixels)
    {
        // The image only points at its pixels, so they are kept in the fixture and not in the
        // parameter. A second call in one test replaces both the pixels and the texture, so the
        // reference returned earlier must not be used after it.
        m_Pixels = std::move(pixels);
        m_Texture = m_Renderer->CreateTexture();
        // The pitch follows from the data: 16 bytes in 2 rows give 8 bytes a row. The height must
        // not be zero, and the rows must be equally long.
        const int pitch = static_cast<int>(m_Pixels.size()) / height;
        const uikit::Image image{format, width, height, pitch, m_Pixels.data()};
        EXPECT_TRUE(m_Texture->InitTexture(&image, 0, 0));
        return *m_Texture;
    }

    Rgba At(int x, int y) { return tarn_platform_test::ReadTargetPixel(*m_Impl, x, y); }

    halde::HdRefCountablePtr<uikit::Texture> m_Texture;
    std::vector<std::uint8_t> m_Pixels;
};

TEST_F(GRendererTarnPixelTest, ASolidFillCoversItsRectangleOnly)
{
    m_Renderer->FillStyleColor(0xFF00C000);
    FillRect(100, 100, 300, 200);
    EXPECT_TRUE(Near(At(150, 150), {0, 0xC0, 0, 0xFF}));
    // The pixel (299, 199) is the last one inside, since the right and bottom edges at 300 and 200
    // are not part of the shape.
    EXPECT_TRUE(Near(At(299, 199), {0, 0xC0, 0, 0xFF}));
    EXPECT_TRUE(Near(At(99, 150), kGrey));
    EXPECT_TRUE(Near(At(150, 201), kGrey));
}

TEST_F(GRendererTarnPixelTest, ABitmapFillFollowsItsTextureMatrix)
{
    // Red, green over blue, white (R, G, B, A per pixel).
    uikit::Texture& texture = MakeTexture(uikit::kImageARGB8888, 2, 2,
                                          {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    uikit::FillTexture fill;
    fill.m_Texture = &texture;
    fill.m_WrapMode = uikit::FillTexture::kWrapClamp;
    // Stage (400..600, 100..300) onto texels 0..2.
    fill.m_TextureMatrix.m_M = {{{0.01f, 0.0f, -4.0f}, {0.0f, 0.01f, -1.0f}}};
    // The matrix gives 400 * 0.01 - 4 = 0 and 600 * 0.01 - 4 = 2 across, and 0 to 2 down in the
    // same way. The probes lie by the texel centres, as 450 gives 0.5 and 550 gives 1.5, so
    // neighbouring texels hardly matter to the colour.
    m_Renderer->FillStyleBitmap(&fill);
    FillRect(400, 100, 600, 300);
    EXPECT_TRUE(Near(At(450, 150), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(550, 150), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(450, 250), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(At(550, 250), {255, 255, 255, 255}));
}

TEST_F(GRendererTarnPixelTest, AGlyphRunShowsItsColourWhereTheGlyphIs)
{
    uikit::Texture& glyphs = MakeTexture(uikit::kImageA8, 2, 1, {0, 255});
    uikit::BitmapDesc run[1];
    // The two texels are stretched over x from 100 to 300, so the left half has coverage 0 and the
    // right half 255. The probes at 150 and 250 fall on the texel centres, u = 0.25 and u = 0.75.
    run[0] = {100, 400, 300, 500, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFF2000};
    m_Renderer->DrawBitmaps(run, 1, 0, 1, &glyphs, uikit::Matrix::Identity());
    EXPECT_TRUE(Near(At(150, 450), kGrey)) << "no glyph: the pixel is discarded";
    EXPECT_TRUE(Near(At(250, 450), {0xFF, 0x20, 0x00, 0xFF}));
    EXPECT_TRUE(Near(At(350, 450), kGrey));
}

TEST_F(GRendererTarnPixelTest, MultiplyAndAddBlendWithTheFrame)
{
    m_Renderer->PushBlendMode(uikit::kBlendMultiply);
    m_Renderer->FillStyleColor(0xFF80FF00);
    FillRect(0, 0, 100, 100);
    m_Renderer->PopBlendMode();
    m_Renderer->PushBlendMode(uikit::kBlendAdd);
    m_Renderer->FillStyleColor(0xFF204060);
    FillRect(200, 0, 300, 100);
    m_Renderer->PopBlendMode();
    // Multiply scales the grey: 0x80 * 0x80 / 0xFF is about 0x40, 0x80 * 0xFF / 0xFF stays 0x80,
    // and a zero channel gives 0. Add sums the channels: 0x80 + 0x20 = 0xA0, then 0xC0 and 0xE0.
    EXPECT_TRUE(Near(At(50, 50), {0x40, 0x80, 0x00, 0xFF}));
    EXPECT_TRUE(Near(At(250, 50), {0xA0, 0xC0, 0xE0, 0xFF}));
}

TEST_F(GRendererTarnPixelTest, NestedMasksLimitDrawingToTheirCommonPart)
{
    m_Renderer->FillStyleColor(0xFFFFFFFF);
    // Shapes drawn between BeginSubmitMask and EndSubmitMask go to the mask, not to the frame: the
    // white never shows at the probes. The outer shape spans x 0 to 400 and the inner 200 to 600,
    // so only 200 to 400 lies in both.
    m_Renderer->BeginSubmitMask(uikit::kMaskClear);
    FillRect(0, 0, 400, 100);
    m_Renderer->EndSubmitMask();
    m_Renderer->BeginSubmitMask(uikit::kMaskIncrement);
    FillRect(200, 0, 600, 100);
    m_Renderer->EndSubmitMask();
    m_Renderer->FillStyleColor(0xFFFF0000);
    FillRect(0, 0, 1280, 720);
    EXPECT_TRUE(Near(At(100, 50), kGrey)) << "outer mask only";
    EXPECT_TRUE(Near(At(300, 50), {255, 0, 0, 255})) << "both masks";
    EXPECT_TRUE(Near(At(500, 50), kGrey)) << "inner shape outside the outer mask";

    // Leaving the inner mask means submitting the same shape again with the decrement, which
    // undoes the increment where it took effect. The blue fill then covers the outer shape again,
    // including x = 100, which the red fill had missed.
    m_Renderer->BeginSubmitMask(uikit::kMaskDecrement);
    FillRect(200, 0, 600, 100);
    m_Renderer->EndSubmitMask();
    m_Renderer->FillStyleColor(0xFF0000FF);
    FillRect(0, 0, 1280, 720);
    m_Renderer->DisableMask();
    EXPECT_TRUE(Near(At(100, 50), {0, 0, 255, 255})) << "back to the outer mask";
    EXPECT_TRUE(Near(At(300, 50), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(At(500, 50), kGrey));
    EXPECT_TRUE(Near(At(100, 300), kGrey));
}

TEST_F(GRendererTarnPixelTest, AMaskIntoATargetWithoutDepthDrawsUnmaskedWhileTheFrameStillMasks)
{
    struct Case {
        const char* m_What;
        int m_DepthFormat; // -1: the frame
        Rgba m_Outside;    // beside the mask's shape
    };
    const Case cases[] = {
        {"a target without depth surface", halde::kDepthFormatNone, {255, 0, 0, 255}},
        {"the frame", -1, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        // Closes the display that SetUp or the previous case opened, since the target changes
        // below. Each case leaves its own display open, and TearDown closes the last one.
        m_Renderer->EndDisplay();
        halde::platform::RenderTargetPtr target;
        if (c.m_DepthFormat >= 0) {
            target = m_Impl->CreateRenderTarget(64, 64, 1, halde::kColourFormatARGB8, c.m_DepthFormat);
            ASSERT_FALSE(target->IsNull());
        }
        // For the frame no target is made, so the pointer is null and selects the frame. That case
        // comes last, which leaves the frame selected for TearDown.
        m_Impl->SetRenderTarget(target.Get());
        uikit::Viewport viewport;
        viewport.m_Width = 64;
        viewport.m_Height = 64;
        m_Renderer->BeginDisplay(0xFF808080, viewport, 0.0f, 64.0f, 0.0f, 64.0f);
        m_Renderer->FillStyleColor(0xFFFFFFFF);
        m_Renderer->BeginSubmitMask(uikit::kMaskClear);
        FillRect(0, 0, 32, 64);
        m_Renderer->EndSubmitMask();
        m_Renderer->FillStyleColor(0xFFFF0000);
        FillRect(0, 0, 64, 64);
        m_Renderer->DisableMask();
        EXPECT_TRUE(Near(At(16, 32), {255, 0, 0, 255})) << "inside the mask's shape";
        EXPECT_TRUE(Near(At(48, 32), c.m_Outside));
    }
}

} // namespace
} // namespace application
