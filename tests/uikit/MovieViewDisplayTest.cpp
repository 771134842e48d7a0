/*
 * Loads small movies written as Lua text, displays them through a renderer that writes down its
 * calls, and compares those calls as strings. DisplayFixture gives the loader the renderer before
 * a movie is loaded; Show then loads, advances and displays, and returns the list. Movie files
 * give sizes in pixels, while the expected calls are in twips, 20 to a pixel.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "UiKitTestSupport.h"
#include "middleware/uikit/ImageLoader.h"

namespace {

using middleware::uikit::RenderConfig;
using uikit_test::RecordingRenderer;

struct DisplayFixture : uikit_test::KitFixture {
    // The member initialiser has already built m_Renderer when this body runs, so the config gets
    // a live renderer.
    DisplayFixture() { m_Loader.SetState(middleware::uikit::kStateRenderConfig, halde::MakeRefCounted<RenderConfig>(m_Renderer, 0)); }

    // A movie that fails to load gives one "load failed" entry, so the comparison fails with a
    // readable text and no null view is used. Show does not empty m_Calls; the tests build a new
    // fixture for each Show.
    std::vector<std::string> Show(const std::string& movie)
    {
        auto view = Play(movie);
        if (!view) return {"load failed"};
        // Half alpha becomes the top byte of the background: 0.5 * 255 = 127.5, cut to 7f, so
        // 0x102030 is recorded as 7f102030.
        view->SetBackgroundAlpha(0.5f);
        view->Advance(0.0f, 0);
        view->Display();
        return m_Renderer->m_Calls;
    }

    halde::HdRefCountablePtr<RecordingRenderer> m_Renderer = halde::MakeRefCounted<RecordingRenderer>();
};

// The children's order is the order of the expected calls. "outer" and "inner" serve as masks of
// later siblings, so their fills appear there only between BeginMask and EndMask.
constexpr const char* kFixture = R"(return movie{
    width = 100, height = 50, background = 0x102030,
    root = sprite{children = {
        sprite{name = "tint", x = 10, color_mul = {0.5, 1, 1, 1}, children = {
            rect{name = "box", w = 2, h = 1, color = 0xFF0000, alpha = 0.5, outline = {width = 1, color = 0x00FF00}},
        }},
        sprite{name = "glow", blend = "add", y = 1, rotation = 90, children = {
            shape{points = {{0, 0}, {1, 0}, {0, 1}}, colors = {0xFF0000, 0x00FF00, 0x0000FF}},
        }},
        rect{name = "outer", w = 4, h = 4, color = 0xFFFFFF},
        sprite{name = "masked", mask = "outer", children = {
            rect{name = "inner", w = 1, h = 1, color = 0x808080},
            rect{name = "lit", mask = "inner", w = 3, h = 1, scale_x = 2,
                 gradient = {{pos = 0, color = 0xFFFFFF, alpha = 0}, {pos = 1, color = 0x0000FF}}},
        }},
        sprite{blend = "erase", children = {rect{w = 1, h = 1, color = 0x00FF00}}},
        sprite{blend = "screen", children = {rect{w = 1, h = 1, color = 0x0000FF}}},
    }},
})";

TEST(MovieViewDisplayTest, OneMoviesCallSequence)
{
    DisplayFixture kit;
    // One pixel is 20 twips. The corners run top left, bottom left, top right, bottom right, and
    // quad cuts them into the triangles 0 2 3 and 0 3 1.
    const std::string unitRect = "Vertices 1: 0,0 0,20 20,0 20,20";
    const std::string quad = "Indices 1: 0 2 3 0 3 1";
    const std::string identity = "Matrix 1 0 0; 0 1 0";
    const std::string plain = "Cxform 1 1 1 1 + 0 0 0 0";
    // x = 10 on "tint" gives the offset 200; rotation 90 with y = 1 gives the rows 0 -1 0 and 1 0
    // 20. "lit" is 3 pixels wide, so its vertices end at 60, and its scale_x stays in the matrix.
    // "inner" is drawn twice, under BeginMask 1 to add it and under BeginMask 2 to take it away.
    const std::vector<std::string> expected = {
        "BeginDisplay 7f102030 0 2000 0 1000",
        // Matrices in twips; the child's alpha meets the parent's colour_mul.
        "Matrix 1 0 200; 0 1 0",
        "Cxform 0.5 1 1 0.5 + 0 0 0 0",
        "FillColour ffff0000",
        "Vertices 1: 0,0 0,20 40,0 40,20",
        quad,
        "Triangles 0 0 4 0 2",
        "LineColour ff00ff00",
        "Vertices 1: 0,0 40,0 40,20 0,20 0,0",
        "Lines 0 4",
        // Blend around the sprite; vertex colours as bytes R, G, B, A.
        "PushBlend 8",
        "Matrix 0 -1 0; 1 0 20",
        plain,
        "FillGouraud 0",
        "Vertices 3: 0,0/ff0000ff 20,0/00ff00ff 0,20/0000ffff",
        "Indices 1: 0 1 2",
        "Triangles 0 0 3 0 1",
        "PopBlend",
        // The outer mask clears, the nested one increments and is taken away.
        "BeginMask 0",
        identity,
        "FillColour ffffffff",
        "Vertices 1: 0,0 0,80 80,0 80,80",
        quad,
        "Triangles 0 0 4 0 2",
        "EndMask",
        "BeginMask 1",
        identity,
        "FillColour ff808080",
        unitRect,
        quad,
        "Triangles 0 0 4 0 2",
        "EndMask",
        "Matrix 2 0 0; 0 1 0",
        plain,
        "FillGouraud 0",
        "Vertices 4: 0,0/ffffff00/000000ff 0,20/ffffff00/000000ff 60,0/0000ffff/000000ff 60,20/0000ffff/000000ff",
        quad,
        "Triangles 0 0 4 0 2",
        "BeginMask 2",
        identity,
        "FillColour ff808080",
        unitRect,
        quad,
        "Triangles 0 0 4 0 2",
        "EndMask",
        "DisableMask",
        // Erase draws nothing; screen draws as normal, without a push.
        identity,
        plain,
        "FillColour ff0000ff",
        unitRect,
        quad,
        "Triangles 0 0 4 0 2",
        "EndDisplay",
    };
    EXPECT_EQ(kit.Show(kFixture), expected);
}

TEST(MovieViewDisplayTest, AMaskIsNeverDrawnWhereItStands)
{
    DisplayFixture kit;
    // The masked sprite enters at frame 2: at frame 1 its mask stays unseen.
    const auto calls = kit.Show(R"(return movie{width = 10, height = 10, root = sprite{frames = 2, children = {
        rect{name = "cover", w = 1, h = 1, color = 0xFFFFFF},
        sprite{mask = "cover", from = 2, children = {rect{w = 1, h = 1, color = 0x00FF00}}}}}})");
    EXPECT_EQ(calls, (std::vector<std::string>{"BeginDisplay 7f000000 0 200 0 200", "EndDisplay"}));
}

// Gives the same 8 x 4 image for every url.
class FixedImage final : public middleware::uikit::ImageInfoBase {
public:
    unsigned GetWidth() const override { return 8; }
    unsigned GetHeight() const override { return 4; }
    bool Recreate(middleware::uikit::Renderer*) override { return true; }
};

class FixedImageLoader final : public middleware::uikit::ImageLoader {
public:
    halde::HdRefCountablePtr<middleware::uikit::ImageInfo> LoadImage(const char*) override { return m_Image; }
    halde::HdRefCountablePtr<FixedImage> m_Image = halde::MakeRefCounted<FixedImage>();
};

TEST(MovieViewDisplayTest, BitmapsStretchOrTileAndSampleAsAsked)
{
    // The fill matrices turn twips into image pixels: stretched, 8 / 40 and 4 / 20 both give 0.2;
    // tiled, one image pixel to a movie pixel gives 1 / 20 = 0.05.
    struct Case {
        const char* fields;
        const char* fill;
    };
    // A 2 x 1 pixel bitmap (40 x 20 twips) of the 8 x 4 image.
    const Case cases[] = {
        {"", "FillBitmap 0.2 0 0; 0 0.2 0 wrap 1 sample 1"},
        {"smooth = false", "FillBitmap 0.2 0 0; 0 0.2 0 wrap 1 sample 0"},
        {"['repeat'] = true", "FillBitmap 0.05 0 0; 0 0.05 0 wrap 0 sample 1"},
        {"['repeat'] = true, smooth = false", "FillBitmap 0.05 0 0; 0 0.05 0 wrap 0 sample 0"},
    };
    for (const Case& c : cases) {
        DisplayFixture kit;
        kit.m_Loader.SetState(middleware::uikit::kStateImageLoader, halde::MakeRefCounted<FixedImageLoader>());
        // The word repeat is reserved in Lua, hence the key ['repeat'] in the rows. The row
        // without fields leaves a trailing comma, which a Lua table allows.
        const auto calls = kit.Show(std::string("return movie{width = 10, height = 10, root = sprite{children = {"
                                                "bitmap{url = 'img://a', w = 2, h = 1, ") +
                                    c.fields + "}}}}");
        ASSERT_GE(calls.size(), 4u) << c.fields;
        // BeginDisplay, the matrix and the colour transform come first, so the fill is call 3.
        EXPECT_EQ(calls[3], c.fill) << c.fields;
        EXPECT_EQ(calls[4], "Vertices 1: 0,0 0,20 40,0 40,20") << c.fields;
    }
}

} // namespace
