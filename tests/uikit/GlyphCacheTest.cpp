/*
 * Checks how the glyph cache packs glyphs into texture pages, what it does when the pages run out
 * and how it recovers when a texture is lost. Layouts are built by hand from glyph indices, so a
 * test chooses exactly which glyphs and sizes enter the cache. The renderer keeps the textures and
 * the runs, and the tests read texels, texture coordinates and update counts back from it. The
 * order of draws matters, since each one changes what the cache holds for the next.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/GlyphCache.h"

namespace {

namespace uikit = middleware::uikit;
using uikit_test::TextKitFixture;

// The cache belongs to the loader's font cache state and is only referenced here, so each fixture
// brings its own cache and a test starts with an empty one.
struct CacheFixture : TextKitFixture {
    CacheFixture()
        : m_FontMovie(m_Loader.CreateMovie("ui/font/font_system.gfx", 0)),
          m_Cache(m_Loader.GetState<uikit::FontCacheManager>()->GetGlyphCache())
    {
    }

    // Glyphs first .. first + count - 1 of the regular face at size.
    uikit::TextLayout Glyphs(std::uint32_t first, std::uint32_t count, float size) const
    {
        uikit::TextLayout layout;
        layout.m_Faces.emplace_back(m_FontMovie->FindFontFace("TarnSans"));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each glyph stands 10 units right of the one before, on one line at 100. Large glyphs
            // overlap on screen, which does no harm because the tests look at texture slots and
            // counts.
            layout.m_Glyphs.push_back({0, first + i, 0, size, 10.0f * static_cast<float>(i), 100.0f, 0xFFFFFFFFu});
        }
        return layout;
    }
    void Draw(const uikit::TextLayout& layout)
    {
        m_Renderer->BeginDisplay(0, {}, 0, 0, 0, 0);
        m_Cache.DrawLayout(*m_Renderer, layout, uikit::Matrix::Identity(), 20.0f, 0.0f, 0.0f, nullptr);
    }

    halde::HdRefCountablePtr<uikit::MovieDef> m_FontMovie;
    uikit::GlyphCache& m_Cache;
};

TEST(GlyphCacheTest, GlyphsArePackedInPaddedRowsAndDrawnOneCallPerPage)
{
    CacheFixture kit;
    // Glyphs of several sizes, one of them above the largest slot.
    for (float size : {12.0f, 20.0f, 33.0f, 62.0f, 150.0f}) kit.Draw(kit.Glyphs(36, 40, size));
    const auto& texture = *kit.m_Renderer->m_Textures.at(0);
    EXPECT_EQ(texture.m_Width, 512);
    EXPECT_EQ(texture.m_Height, 512);
    // Every drawn glyph of the texture, in texels.
    struct Box {
        int m_Left, m_Top, m_Right, m_Bottom;
    };
    std::vector<Box> boxes;
    for (float size : {12.0f, 20.0f, 33.0f, 62.0f, 150.0f}) {
        // The loop above has already cached these glyphs; this second round records where each of
        // them lies in the texture.
        kit.Draw(kit.Glyphs(36, 40, size));
        for (std::size_t i = 1; i < kit.m_Renderer->m_Runs.size(); ++i) {
            EXPECT_NE(kit.m_Renderer->m_Runs[i].m_Texture, kit.m_Renderer->m_Runs[i - 1].m_Texture) << "one call per page";
        }
        for (const auto& run : kit.m_Renderer->m_Runs) {
            if (run.m_Texture != &texture) continue;
            for (const auto& b : run.m_Bitmaps) {
                // Texture coordinates run from 0 to 1. Adding 0.5 before the cast rounds to the
                // nearest texel; otherwise a product of 51.9999 would become 51 instead of 52.
                const Box box{static_cast<int>(b.m_TexLeft * 512 + 0.5f), static_cast<int>(b.m_TexTop * 512 + 0.5f),
                              static_cast<int>(b.m_TexRight * 512 + 0.5f), static_cast<int>(b.m_TexBottom * 512 + 0.5f)};
                EXPECT_LE(box.m_Bottom - box.m_Top, 62 - 4) << "a row with its padding is at most 62 high";
                const float shown = (b.m_Bottom - b.m_Top) / 20.0f;
                // A 150 pixel glyph does not fit the largest slot, so it is stored smaller and
                // stretched when drawn. Sizes below 62 are drawn one texel to the pixel. Size 62
                // itself is held to neither rule.
                if (size == 150.0f) {
                    EXPECT_GT(shown, 1.5f * static_cast<float>(box.m_Bottom - box.m_Top));
                } else if (size < 62.0f) {
                    EXPECT_FLOAT_EQ(shown, static_cast<float>(box.m_Bottom - box.m_Top));
                }
                boxes.push_back(box);
            }
        }
    }
    ASSERT_GT(boxes.size(), 100u);
    // Two padded glyphs never meet, and texels outside every glyph are clear.
    std::vector<bool> inside(512 * 512, false);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        for (int y = a.m_Top; y < a.m_Bottom; ++y) {
            for (int x = a.m_Left; x < a.m_Right; ++x) inside[static_cast<std::size_t>(y * 512 + x)] = true;
        }
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            // Neighbours need four texels between them on at least one axis: a right edge at 10
            // and a left edge at 14 pass, 13 does not. Equal corners mean one slot drawn more than
            // once.
            const bool apart = a.m_Right + 4 <= b.m_Left || b.m_Right + 4 <= a.m_Left || a.m_Bottom + 4 <= b.m_Top ||
                               b.m_Bottom + 4 <= a.m_Top;
            const bool same = a.m_Left == b.m_Left && a.m_Top == b.m_Top;
            EXPECT_TRUE(apart || same) << i << " and " << j;
        }
    }
    int stray = 0;
    // Counts texels that are set outside every recorded box, such as remains of a glyph written
    // past its slot.
    for (std::size_t i = 0; i < inside.size(); ++i) stray += !inside[i] && texture.m_Texels[i] != 0 ? 1 : 0;
    EXPECT_EQ(stray, 0);
}

TEST(GlyphCacheTest, TheNinthPageFlushesTheCacheWhichStartsAgainInItsTextures)
{
    CacheFixture kit;
    std::uint32_t next = 36;
    // The upper bound ends the loop after at most 75 draws if no flush ever comes; the assertion
    // after it then reports that.
    while (kit.m_Cache.GetFlushCount() == 0 && next < 3000) {
        kit.Draw(kit.Glyphs(next, 40, 62.0f));
        next += 40;
        ASSERT_LE(kit.m_Renderer->m_Textures.size(), 8u);
    }
    ASSERT_EQ(kit.m_Cache.GetFlushCount(), 1u);
    EXPECT_EQ(kit.m_Renderer->m_Textures.size(), 8u) << "the full pages' textures are used again";
    EXPECT_EQ(kit.m_Cache.GetPageCount(), 1);
    // The run that overflowed was still drawn whole: before the flush from
    // the full pages, after it from the first.
    std::size_t drawn = kit.m_Renderer->Bitmaps().size();
    EXPECT_GE(drawn, 30u);
    EXPECT_LE(drawn, 40u);
    // Glyphs cached before the flush are rasterised again.
    const int updates = kit.m_Renderer->m_Textures[0]->m_Updates;
    // Glyphs 36 to 45 were in the very first draw. A larger update count on the first texture
    // shows that they were written again and not found in stale entries.
    kit.Draw(kit.Glyphs(36, 10, 62.0f));
    EXPECT_GT(kit.m_Renderer->m_Textures[0]->m_Updates, updates);
}

TEST(GlyphCacheTest, AResetOrReleaseEmptiesTheCacheAndTheTextDrawsTheSameAgain)
{
    // Each kind gets a new fixture, since the texture counts below assume that exactly one page
    // existed before the change.
    for (int kind : {uikit::Texture::kChangeDeviceReset, uikit::Texture::kChangeRendererReleased}) {
        CacheFixture kit;
        auto manager = uikit::DrawTextManager::Create(kit.m_Loader, kit.m_FontMovie);
        const uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 24.0f, uikit::TextParams::kAlignLeft};
        auto text = manager->CreateText("Reset & Release", {10, 10, 400, 60}, &params);
        const auto draw = [&] {
            uikit::Viewport viewport;
            viewport.m_Width = 420;
            viewport.m_Height = 80;
            manager->BeginDisplay(viewport);
            text->Display();
            manager->EndDisplay();
            // Pixels are compared, not bitmaps, so the text may take another place in the new
            // page.
            return kit.m_Renderer->Compose(420, 80).m_Coverage;
        };
        const auto before = draw();
        ASSERT_EQ(kit.m_Renderer->m_Textures.size(), 1u);
        kit.m_Renderer->m_Textures[0]->SimulateChange(kind);
        EXPECT_EQ(kit.m_Cache.GetPageCount(), 0) << kind;
        // The lost texture keeps no handler, so a further change to it cannot reach a cache that
        // has dropped the page.
        EXPECT_TRUE(kit.m_Renderer->m_Textures[0]->m_Handlers.empty()) << kind;
        const auto after = draw();
        EXPECT_EQ(kit.m_Renderer->m_Textures.size(), 2u) << "a new page: " << kind;
        // Guards the comparison below, which two blank frames would also pass.
        EXPECT_GT(std::count_if(before.begin(), before.end(), [](auto c) { return c > 128; }), 200) << kind;
        EXPECT_TRUE(before == after) << kind;
    }
}

} // namespace
