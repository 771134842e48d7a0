/*
 * Checks measuring, alignment, line breaking and font lookup of laid-out text. Expected widths and
 * positions are computed from advances that FreeType reads out of the same font files, so no glyph
 * measurements are stored here. A fixture lays out plain text at size 20 in one face, and the
 * tests compare pen positions, baselines and line counts. Spaces yield no glyph, so indexes into
 * the glyph list count visible characters only.
 */
#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/FontFallback.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/FontMap.h"
#include "middleware/uikit/FontResolver.h"
#include "middleware/uikit/TextLayout.h"
#include "tarn_test/CheckoutPaths.h"

namespace {

namespace uikit = middleware::uikit;
using uikit_test::TextKitFixture;

// Advances straight from FreeType: the unhinted advance at a pixel size.
class FreeTypeAdvances {
public:
    explicit FreeTypeAdvances(const char* file, int pixelSize)
    {
        const std::string path = std::string(TARN_BUNDLED_DATA) + "/ui/font/" + file;
        // EXPECT rather than ASSERT, since gtest's fatal checks return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(FT_Init_FreeType(&m_Library), 0);
        EXPECT_EQ(FT_New_Face(m_Library, path.c_str(), 0, &m_Face), 0);
        // A width of 0 tells FreeType to use the same value as the height.
        EXPECT_EQ(FT_Set_Pixel_Sizes(m_Face, 0, static_cast<FT_UInt>(pixelSize)), 0);
    }
    ~FreeTypeAdvances()
    {
        // The face has to go first: closing the library also destroys the faces still open in it,
        // and m_Face would then dangle.
        FT_Done_Face(m_Face);
        FT_Done_FreeType(m_Library);
    }
    // Adds up the single advances without kerning. Each load overwrites the face's one glyph slot,
    // so the advance is read before the next character is loaded.
    double Width(const std::u32string& text) const
    {
        double width = 0.0;
        for (char32_t c : text) {
            EXPECT_EQ(FT_Load_Char(m_Face, c, FT_LOAD_NO_HINTING), 0);
            // The linear advance is in 16.16 fixed point, where 65536 is one pixel: 655360 stands
            // for 10 pixels. Unlike the ordinary advance it is not rounded to the pixel grid.
            width += static_cast<double>(m_Face->glyph->linearHoriAdvance) / 65536.0;
        }
        return width;
    }

private:
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
};

struct LayoutFixture : TextKitFixture {
    // The movie is opened in the initialiser list, which works because the base fixture has by
    // then stored the font files and set up the loader.
    LayoutFixture() : m_FontMovie(m_Loader.CreateMovie("ui/font/font_system.gfx", 0)) {}

    uikit::TextLayout Lay(const std::string& text, float width, int alignment)
    {
        // Map, library and glyph cache are left null, so names are looked up in the font movie
        // alone.
        uikit::FontResolver fonts(nullptr, nullptr, m_FontMovie.Get(), nullptr, m_Log.Get());
        return uikit::LayoutText(uikit::MakePlainText(text, {"TarnSans", 20.0f, 0xFFFFFFFFu}), width, alignment, fonts);
    }

    halde::HdRefCountablePtr<uikit::MovieDef> m_FontMovie;
};

TEST(TextLayoutTest, TheExtentOfALineIsTheSumOfFreeTypesAdvances)
{
    LayoutFixture kit;
    auto manager = uikit::DrawTextManager::Create(kit.m_Loader, kit.m_FontMovie);
    // The pixel size equals the font size of the text below, so both sides measure in the same
    // unit and need no scaling.
    const FreeTypeAdvances regular("DejaVuSans.ttf", 20);
    const FreeTypeAdvances bold("DejaVuSans-Bold.ttf", 20);
    struct Case {
        const char* m_Font;
        // Refers to one of the two objects above, which must therefore outlive the table.
        const FreeTypeAdvances& m_Advances;
        std::string m_Text;
        std::u32string m_Chars;
    };
    const std::vector<Case> cases = {
        {"TarnSans", regular, "Press Start", U"Press Start"},
        {"TarnSansBold", bold, "WAVE 1 - 99%", U"WAVE 1 - 99%"},
        // Trailing spaces take no room; a line is never wrapped.
        {"TarnSans", regular, "a long line that would wrap in any box   ", U"a long line that would wrap in any box"},
    };
    for (const Case& c : cases) {
        const uikit::TextParams params{c.m_Font, 0xFFFFFFFFu, 20.0f, uikit::TextParams::kAlignLeft};
        const auto extent = manager->GetTextExtent(c.m_Text, params);
        // The third case measures against the text without its three trailing spaces, so counting
        // them would fail here.
        EXPECT_NEAR(extent.m_Width, c.m_Advances.Width(c.m_Chars), 1e-3) << c.m_Text;
        // The height is only bounded: a line at size 20 has to be higher than 20 and lower than
        // 26.
        EXPECT_GT(extent.m_Height, 20.0f) << c.m_Text;
        EXPECT_LT(extent.m_Height, 26.0f) << c.m_Text;
    }
    // Two lines are twice as high as one; the widest line counts.
    const uikit::TextParams params{"TarnSans", 0xFFFFFFFFu, 20.0f, uikit::TextParams::kAlignLeft};
    const auto one = manager->GetTextExtent("x", params);
    const auto two = manager->GetTextExtent("x\nPress Start", params);
    EXPECT_FLOAT_EQ(two.m_Height, 2 * one.m_Height);
    // The second line is the wider one, so this fails if only the first line or the sum of both
    // were measured.
    EXPECT_NEAR(two.m_Width, regular.Width(U"Press Start"), 1e-3);
}

TEST(TextLayoutTest, AlignmentPlacesEachLineInTheBox)
{
    LayoutFixture kit;
    const FreeTypeAdvances advances("DejaVuSans.ttf", 20);
    constexpr float kBox = 300.0f;
    const double line = advances.Width(U"ab cd");
    struct Case {
        int m_Alignment;
        double m_FirstX;
    };
    const std::vector<Case> cases = {
        {uikit::TextLayout::kAlignLeft, 0.0},
        {uikit::TextLayout::kAlignRight, kBox - line},
        {uikit::TextLayout::kAlignCenter, (kBox - line) / 2},
        // A paragraph's last line stays left.
        {uikit::TextLayout::kAlignJustify, 0.0},
    };
    for (const Case& c : cases) {
        const uikit::TextLayout layout = kit.Lay("ab cd", kBox, c.m_Alignment);
        ASSERT_EQ(layout.m_Glyphs.size(), 4u) << "the space draws nothing";
        EXPECT_NEAR(layout.m_Glyphs[0].m_X, c.m_FirstX, 1e-3) << c.m_Alignment;
        // Glyph 3 is "d", since the space has no entry, and its distance from "a" is the width of
        // "ab c" with the space included. Alignment may move the line as a whole but not stretch
        // it.
        EXPECT_NEAR(layout.m_Glyphs[3].m_X - layout.m_Glyphs[0].m_X, advances.Width(U"ab c"), 1e-3) << c.m_Alignment;
    }
}

TEST(TextLayoutTest, LinesBreakAtBreaksAndBeforeWordsPastTheEdgeAndJustifyButTheLast)
{
    LayoutFixture kit;
    const FreeTypeAdvances advances("DejaVuSans.ttf", 20);
    // "aaa bbb" fits, "aaa bbb ccc" does not.
    const float box = static_cast<float>(advances.Width(U"aaa bbb c"));
    const uikit::TextLayout layout = kit.Lay("aaa bbb ccc ddd\nee", box, uikit::TextLayout::kAlignJustify);
    ASSERT_EQ(layout.m_LineCount, 3);
    // Glyphs 0 to 5 are "aaabbb", 6 to 11 "cccddd", and 12 and 13 "ee"; the checks below rely on
    // these indexes.
    ASSERT_EQ(layout.m_Glyphs.size(), 14u);
    const auto& g = layout.m_Glyphs;
    // Line 1 "aaa bbb" spread to the box: its last glyph ends at the edge.
    EXPECT_FLOAT_EQ(g[0].m_Baseline, g[5].m_Baseline);
    // The space where the line wraps must take no room, or the last "b" would end short of the
    // edge.
    EXPECT_NEAR(g[5].m_X + advances.Width(U"b"), box, 1e-3);
    // Line 2 "ccc ddd" ends its paragraph: left, unspread.
    EXPECT_GT(g[6].m_Baseline, g[5].m_Baseline);
    EXPECT_FLOAT_EQ(g[6].m_X, 0.0f);
    // Glyph 11 is the last "d", and its place is that of plain advances, so the gap was not
    // widened.
    EXPECT_NEAR(g[11].m_X, advances.Width(U"ccc dd"), 1e-3);
    // Line 3 after the break.
    EXPECT_GT(g[12].m_Baseline, g[11].m_Baseline);
    EXPECT_FLOAT_EQ(g[12].m_X, 0.0f);
    // A word wider than the box breaks between its characters.
    const uikit::TextLayout narrow = kit.Lay("abcdef", static_cast<float>(advances.Width(U"abc")) + 0.5f,
                                             uikit::TextLayout::kAlignLeft);
    EXPECT_EQ(narrow.m_LineCount, 2);
    EXPECT_FLOAT_EQ(narrow.m_Glyphs[3].m_X, 0.0f);
}

TEST(TextLayoutTest, NamesResolveThroughTheMapThenTheLibraryThenTheMovie)
{
    LayoutFixture kit;
    // Both of the movie's fonts use the regular file, so a bold result for "Own" can only have
    // come through the map.
    kit.m_Opener->Add("ui/own.gfx", R"(return movie{width = 10, height = 10, root = sprite{},
        fonts = {Own = {file = "font/DejaVuSans.ttf"}, OwnOnly = {file = "font/DejaVuSans.ttf"}}})");
    const auto own = kit.m_Loader.CreateMovie("ui/own.gfx", 0);
    ASSERT_NE(own, nullptr);
    auto library = halde::MakeRefCounted<uikit::FontLib>();
    library->AddFontsFrom(*kit.m_FontMovie, true);
    auto map = halde::MakeRefCounted<uikit::FontMap>();
    map->MapFont("$Title", "TarnSansBold", 0, 1.5f);
    map->MapFont("$Lost", "Nowhere", 0, 1.0f);
    // The last two arguments come back as m_Style and m_Scale of the resolved font; style 2 here
    // lets the table tell a mapped result from a direct one.
    map->MapFont("Own", "TarnSansBold", 2, 1.0f);
    struct Case {
        const char* m_Name;
        const char* m_Expected; // "bold", "regular" or "none"
        float m_Scale;
        int m_Style;
    };
    const std::vector<Case> cases = {
        {"$Title", "bold", 1.5f, 0},
        {"TarnSans", "regular", 1.0f, 0},
        // The map wins over the movie's own font of that name.
        {"Own", "bold", 1.0f, 2},
        {"OwnOnly", "regular", 1.0f, 0},
        // A mapping to nothing falls back to the movie's font of the name: none here.
        {"$Lost", "none", 1.0f, 0},
        {"Missing", "none", 1.0f, 0},
    };
    uikit::FontResolver fonts(map.Get(), library.Get(), own.Get(), kit.m_Loader.GetState<uikit::FontCacheManager>().Get(),
                              kit.m_Log.Get());
    for (const Case& c : cases) {
        const uikit::ResolvedFont& font = fonts.Resolve(c.m_Name);
        // The face is tested for null first, since unresolved names have none to ask for its
        // weight.
        const char* found = !font.m_Face ? "none" : font.m_Face->IsBold() ? "bold" : "regular";
        EXPECT_STREQ(found, c.m_Expected) << c.m_Name;
        EXPECT_EQ(font.m_Scale, c.m_Scale) << c.m_Name;
        EXPECT_EQ(font.m_Style, c.m_Style) << c.m_Name;
    }
    fonts.Resolve("Missing");
    // A second resolver with the same sources and the same log. Its lookup must not warn again, so
    // the memory of names already reported has to last longer than one resolver.
    uikit::FontResolver nextFrame(map.Get(), library.Get(), own.Get(),
                                  kit.m_Loader.GetState<uikit::FontCacheManager>().Get(), kit.m_Log.Get());
    nextFrame.Resolve("Missing");
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogGeneralWarning, "\"Missing\""), 1) << "logged once per name";
    // The warning carries the name that was asked for, "$Lost", and not the target it was mapped
    // to.
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogGeneralWarning, "\"$Lost\""), 1);
}

// Characters the movie's face lacks are laid out in a system face that has
// them (found through fontconfig), on the format's line; the Latin letters
// stay in the movie's face.
TEST(TextLayoutTest, CharactersTheFaceLacksComeFromASystemFaceThatHasThem)
{
    uikit::FontFallback& fallback = uikit::FontFallback::GetInstance();
    // Probes with the first Japanese character of the text below. Which fonts are installed
    // depends on the machine, so a missing one skips the test instead of failing it.
    if (!fallback.FindFaceFor(U'\u65E5')) GTEST_SKIP() << "no system face with Japanese (scripts/setup installs one)";
    LayoutFixture kit;
    const uikit::TextLayout layout = kit.Lay("a\xE6\x97\xA5\xE6\x9C\xAC", 0.0f, uikit::TextLayout::kAlignLeft);
    ASSERT_EQ(layout.m_Glyphs.size(), 3u);
    // Three characters but two faces: both Japanese ones share a single entry, and m_Face is an
    // index into this list.
    ASSERT_EQ(layout.m_Faces.size(), 2u);
    const auto& g = layout.m_Glyphs;
    EXPECT_EQ(g[0].m_Face, 0u) << "the movie's face";
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(g[i].m_Face, 1u) << i;
        // Glyph index 0 is a font's missing-glyph box, so this shows that the face really has the
        // character.
        EXPECT_NE(g[i].m_GlyphIndex, 0u) << i;
        EXPECT_EQ(g[i].m_Baseline, g[0].m_Baseline) << i;
        EXPECT_EQ(g[i].m_Size, g[0].m_Size) << i;
    }
    EXPECT_GT(g[2].m_X, g[1].m_X) << "the stand-in's advance moves the pen";
}

} // namespace
