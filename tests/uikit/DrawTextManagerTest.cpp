#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "middleware/uikit/DrawTextManager.h"

namespace {

namespace uikit = middleware::uikit;
using uikit_test::TextKitFixture;

struct ManagerFixture : TextKitFixture {
    ManagerFixture()
    {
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
            EXPECT_TRUE(x >= 100 && x < 160 && y >= 50 && y < 75) << x << "," << y;
            EXPECT_EQ(frame.ColourAt(x, y), 0xFFFF8000u);
        }
    }
    EXPECT_GT(covered, 100);
}

} // namespace
