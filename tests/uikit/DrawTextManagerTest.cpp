/*
 * Draws texts through a DrawTextManager into a recording renderer and checks the glyph bitmaps or
 * the composed pixels. The fixture loads the font movie, creates the manager from it and brackets
 * each draw with BeginDisplay and EndDisplay, outside which a text draws nothing. Rectangles and
 * font sizes are given in pixels, while the recorded bitmaps are in twips, 20 to the pixel, hence
 * the factors of 20 in the expectations.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/FontMap.h"

namespace {

namespace uikit = middleware::uikit;
using uikit_test::TextKitFixture;

struct ManagerFixture : TextKitFixture {
    ManagerFixture()
    {
        // Loaded first because the manager is created from this movie; the member is also used
        // later to fill a font library.
        m_FontMovie = m_Loader.CreateMovie("ui/font/font_system.gfx", 0);
        m_Manager = uikit::DrawTextManager::Create(m_Loader, m_FontMovie);
    }

    // Draws the texts in a 1280 x 720 frame and composes it.
    uikit_test::GlyphRenderer::Frame Draw(const std::vector<uikit::DrawText*>& texts)
    {
        uikit::Viewport viewport;
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        m_Manager->BeginDisplay(viewport);
        for (uikit::DrawText* text : texts) text->Display();
        m_Manager->EndDisplay();
        return m_Renderer->Compose(1280, 720);
    }

    halde::HdRefCountablePtr<uikit::MovieDef> m_FontMovie;
    halde::HdRefCountablePtr<uikit::DrawTextManager> m_Manager;
};

TEST(DrawTextManagerTest, ALineInTheFontMoviesFontLandsInItsRectangle)
{
    ManagerFixture kit;
    ASSERT_NE(kit.m_FontMovie, nullptr);
    uikit::TextParams params{"TarnSans", 0xFFFF8000u, 20.0f, uikit::TextParams::kAlignLeft};
    auto text = kit.m_Manager->CreateText("Hello", {100, 50, 400, 100}, &params);
    const auto frame = kit.Draw({text.Get()});
    int covered = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            if (frame.At(x, y) == 0) continue;
            ++covered;
            // The rectangle begins at (100, 50) but is far larger than the word. The bounds are
            // therefore tighter, 60 by 25 pixels from that corner, so a line placed elsewhere
            // inside the rectangle fails too.
            EXPECT_TRUE(x >= 100 && x < 160 && y >= 50 && y < 75) << x << "," << y;
            EXPECT_EQ(frame.ColourAt(x, y), 0xFFFF8000u);
        }
    }
    // Without this an empty frame would pass, since the loop skips every uncovered pixel.
    EXPECT_GT(covered, 100);
}

TEST(DrawTextManagerTest, TheDropShadowIsTheRunOffsetInItsColourUnderTheTextAndBlurIsNotDrawn)
{
    ManagerFixture kit;
    uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 20.0f, uikit::TextParams::kAlignLeft};
    auto text = kit.m_Manager->CreateText("Shadow", {100, 50, 400, 100}, &params);
    kit.Draw({text.Get()});
    const auto plain = kit.m_Renderer->Bitmaps();
    // One bitmap for each letter of "Shadow"; the indices below depend on this count.
    ASSERT_EQ(plain.size(), 6u);

    uikit::TextFilter filter;
    filter.m_BlurX = filter.m_BlurY = 4.0f;
    filter.m_BlurStrength = 2.0f;
    filter.m_FlgDropShadow = true;
    filter.m_ShadowOffsetX = 2.0f;
    filter.m_ShadowOffsetY = 3.0f;
    filter.m_ShadowColor = 0xBF000000u;
    text->SetFilters(filter);
    EXPECT_EQ(text->GetFilters().m_BlurX, 4.0f) << "the blur is kept";
    kit.Draw({text.Get()});
    const auto shadowed = kit.m_Renderer->Bitmaps();
    ASSERT_EQ(shadowed.size(), 12u) << "the shadow run, then the text; nothing for the blur";
    // Entries 0 to 5 are the shadow and 6 to 11 the text. That order matters, because what is
    // drawn later lies on top.
    for (std::size_t i = 0; i < 6; ++i) {
        // The offset is in pixels and the bitmaps in twips: 2 x 20 = 40 across, and 3 x 20 = 60
        // down.
        EXPECT_FLOAT_EQ(shadowed[i].m_Left, plain[i].m_Left + 40.0f);
        EXPECT_FLOAT_EQ(shadowed[i].m_Top, plain[i].m_Top + 60.0f);
        EXPECT_EQ(shadowed[i].m_Colour, 0xBF000000u);
        EXPECT_FLOAT_EQ(shadowed[6 + i].m_Left, plain[i].m_Left);
        EXPECT_EQ(shadowed[6 + i].m_Colour, 0xFFFFFFFFu);
    }
}

TEST(DrawTextManagerTest, ATextsSettersChangeWhatIsDrawn)
{
    ManagerFixture kit;
    kit.m_Manager->SetDefaultTextParams({"TarnSans", 0xFF00FF00u, 20.0f, uikit::TextParams::kAlignLeft});
    EXPECT_EQ(kit.m_Manager->GetDefaultTextParams().m_Color, 0xFF00FF00u);
    const auto bitmaps = [&](uikit::DrawText& text) {
        kit.Draw({&text});
        return kit.m_Renderer->Bitmaps();
    };
    auto text = kit.m_Manager->CreateText("ab", {0, 0, 200, 40});
    auto drawn = bitmaps(*text);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].m_Colour, 0xFF00FF00u) << "the manager's defaults";
    EXPECT_EQ(text->GetFontSizeTwips(), 400);
    // From the left edge of "a" to the right edge of "b", the measure that the size and font
    // changes below are compared with.
    const float regularWidth = drawn[1].m_Right - drawn[0].m_Left;

    text->SetFontSize(15.57f);
    // 15.57 x 20 = 311.4, which becomes 311.
    EXPECT_EQ(text->GetFontSizeTwips(), 311) << "size x 20, truncated";
    text->SetFontSize(40.0f);
    drawn = bitmaps(*text);
    // Twice the size should give about twice the width; 1.8 leaves a margin because glyph widths
    // need not double exactly.
    EXPECT_GT(drawn[1].m_Right - drawn[0].m_Left, 1.8f * regularWidth);
    text->SetFontSize(20.0f);
    text->SetFont("TarnSansBold");
    drawn = bitmaps(*text);
    EXPECT_GT(drawn[1].m_Right - drawn[0].m_Left, regularWidth) << "the bold face";

    text->SetHtmlText("x<font color=\"#0000FF\">y</font>z");
    drawn = bitmaps(*text);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].m_Colour, 0xFF0000FFu);
    text->SetColor(0x80FF0000u);
    drawn = bitmaps(*text);
    // The middle letter was blue through its own font tag, so this also shows that SetColor
    // overrides colours set inside the markup.
    for (const auto& b : drawn) EXPECT_EQ(b.m_Colour, 0x80FF0000u) << "the colour is over the whole text";

    text->SetText("right");
    text->SetAlignment(uikit::TextParams::kAlignRight);
    drawn = bitmaps(*text);
    ASSERT_EQ(drawn.size(), 5u);
    // The right edge is 200 x 20 = 4000 twips, with a tolerance of 3 pixels or 60 twips.
    EXPECT_NEAR(drawn[4].m_Right, 200.0f * 20.0f, 3.0f * 20.0f) << "the line ends at the rectangle's right edge";
    text->SetRect({300, 0, 500, 40});
    EXPECT_EQ(text->GetRect().m_Left, 300.0f);
    drawn = bitmaps(*text);
    // Glyph positions are relative to the run, so the matrix's x translation has to be added
    // before comparing with 500 x 20 = 10000 twips. The check above could leave it out because
    // that rectangle began at 0.
    EXPECT_NEAR(kit.m_Renderer->m_Runs[0].m_Matrix.m_M[0][2] + drawn[4].m_Right, 500.0f * 20.0f, 3.0f * 20.0f)
        << "placed by the run's matrix";

    text->SetVisible(false);
    EXPECT_FALSE(text->IsVisible());
    EXPECT_TRUE(bitmaps(*text).empty());
    text->SetVisible(true);
    // Emptied so that a run found below can only come from the bare Display call.
    kit.m_Renderer->m_Runs.clear();
    text->Display();
    EXPECT_TRUE(kit.m_Renderer->m_Runs.empty()) << "outside BeginDisplay and EndDisplay";
}

TEST(DrawTextManagerTest, TextsAreDrawnOnTheGameThreadOnly)
{
    ManagerFixture kit;
    const uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 20.0f, uikit::TextParams::kAlignLeft};
    auto text = kit.m_Manager->CreateText("game", {0, 0, 200, 40}, &params);
    kit.Draw({text.Get()});
    ASSERT_EQ(kit.m_Renderer->Bitmaps().size(), 4u);
    kit.m_Renderer->m_Runs.clear();
    // Joined at once, so the test thread reads the renderer and the log only after the other
    // thread has finished with them.
    std::thread([&] { kit.Draw({text.Get()}); }).join();
    EXPECT_TRUE(kit.m_Renderer->m_Runs.empty());
    // A whole frame is attempted on the wrong thread, yet it leaves a single line.
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogMisuse, "off the game thread"), 1);
}

TEST(DrawTextManagerTest, AManagerWithoutAFontMovieUsesTheMapAndTheLibrary)
{
    ManagerFixture kit;
    // A second manager with no font movie of its own; the fixture's manager takes no part in this
    // test.
    auto manager = uikit::DrawTextManager::Create(kit.m_Loader, nullptr);
    const uikit::TextParams params{"$SystemMenuFont", 0xFFFFFFFFu, 20.0f, uikit::TextParams::kAlignLeft};
    auto text = manager->CreateText("menu", {0, 0, 200, 40}, &params);
    const auto draw = [&] {
        uikit::Viewport viewport;
        viewport.m_Width = 200;
        viewport.m_Height = 40;
        manager->BeginDisplay(viewport);
        text->Display();
        manager->EndDisplay();
        return kit.m_Renderer->Bitmaps().size();
    };
    EXPECT_EQ(draw(), 0u) << "nothing installed yet";
    EXPECT_EQ(manager->GetTextExtent("menu", params).m_Width, 0.0f);
    auto library = halde::MakeRefCounted<uikit::FontLib>();
    library->AddFontsFrom(*kit.m_FontMovie);
    kit.m_Loader.SetState(uikit::kStateFontLib, library);
    auto map = halde::MakeRefCounted<uikit::FontMap>();
    map->MapFont("$SystemMenuFont", "TarnSans", 0, 1.0f);
    kit.m_Loader.SetState(uikit::kStateFontMap, map);
    // The same text object, created before any font was installed, now draws its four letters, so
    // a failed font lookup is not final.
    EXPECT_EQ(draw(), 4u);
    EXPECT_GT(manager->GetTextExtent("menu", params).m_Width, 40.0f);
}

} // namespace
