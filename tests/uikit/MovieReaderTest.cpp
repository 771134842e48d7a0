/*
 * Loads movie files, which are Lua chunks returning movie{...}, and checks the definition or the
 * log lines that come out. One test reads back the fields of a good movie with an import, one runs
 * a table of broken movies through the same path name, and one probes from inside a chunk which
 * globals it can see. Sources go into the fixture's opener, the loader runs them, and a failed
 * load shows as a null definition plus lines in the log.
 */
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "UiKitTestSupport.h"
#include "middleware/uikit/MovieReader.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

class MovieReaderTest : public ::testing::Test, public KitFixture {};

TEST_F(MovieReaderTest, AGoodMovieGivesItsStageFramesExportsAndFonts)
{
    m_Opener->Add("ui/parts.gfx", R"(return movie{width = 10, height = 10, root = sprite{},
        exports = {star = bitmap{file = "img/star.png", w = 8, h = 8}},
        fonts = {Shared = {file = "font/shared.ttf"}}})");
    m_Opener->Add("ui/img/star.png", uikit_test::TinyPng());
    m_Opener->Add("ui/font/shared.ttf", uikit_test::BundledFile("ui/font/DejaVuSans.ttf"));
    m_Opener->Add("ui/font/title.ttf", uikit_test::BundledFile("ui/font/DejaVuSans-Bold.ttf"));
    // The frame count is computed in a loop to show that the chunk is really run: it reaches 3,
    // which GetFrameCount must return below.
    m_Opener->Add("ui/menu.gfx", R"(
        local frames = 0
        for i = 1, 3 do frames = frames + 1 end
        return movie{width = 1280, height = 720, fps = 30, background = 0x102030,
            imports = {{file = "parts.gfx", names = {"star", "Shared"}}},
            exports = {logo = bitmap{url = "img://logo", w = 64, h = 32}},
            fonts = {Title = {file = "font/title.ttf"}},
            root = sprite{frames = frames, labels = {intro = 2},
                children = {shape{points = {{0, 0}, {10, 0}, {0, 10}}, color = 0xFF0000},
                            bitmap{export = "star", w = 8, h = 8, blend = "add"}}},
            script = function(_root) end})");
    auto def = m_Loader.CreateMovie("ui/menu.gfx", 0x62);
    ASSERT_TRUE(def) << (m_Log->GetLines().empty() ? "" : m_Log->GetLines().back().second);
    EXPECT_EQ(def->GetWidth(), 1280.0f);
    EXPECT_EQ(def->GetHeight(), 720.0f);
    EXPECT_EQ(def->GetFrameRate(), 30.0f);
    EXPECT_EQ(def->GetFrameCount(), 3u);
    EXPECT_EQ(def->GetLoadFlags(), 0x62u);
    EXPECT_EQ(def->GetData().m_Background, 0x102030u);
    ASSERT_TRUE(def->GetResource("logo"));
    // A bitmap given by url keeps the text as written, unlike a file name, which is resolved
    // against the movie's folder.
    EXPECT_EQ(def->GetResource("logo")->GetBitmap().m_Url, "img://logo");
    // An imported export is found like one of the movie's own; its file is
    // resolved beside the movie that names it.
    ASSERT_TRUE(def->GetResource("star"));
    EXPECT_EQ(def->GetResource("star")->GetBitmap().m_File, "ui/img/star.png");
    EXPECT_FALSE(def->GetResource("missing"));
    // Only the movie's own font is listed here; the imported "Shared" is reached through
    // FindFontFace.
    ASSERT_EQ(def->GetData().m_Fonts.size(), 1u);
    EXPECT_EQ(def->GetData().m_Fonts[0].m_Name, "Title");
    // Font files are named beside their movie; the faces load with it, an
    // import's with the import.
    EXPECT_EQ(def->GetData().m_Fonts[0].m_File, "ui/font/title.ttf");
    ASSERT_NE(def->FindFontFace("Title"), nullptr);
    // Title comes from the bold file and Shared from the regular one, so the bold flag shows that
    // each name got the right face.
    EXPECT_TRUE(def->FindFontFace("Title")->IsBold());
    ASSERT_NE(def->FindFontFace("Shared"), nullptr);
    EXPECT_FALSE(def->FindFontFace("Shared")->IsBold());
    EXPECT_EQ(def->FindFontFace("Other"), nullptr);
    const DisplayDef& shape = *def->GetData().m_Root->m_Children[0];
    // Points are stored in twips, 20 to a pixel, as a flat list of x and y: {10, 0} becomes 200,
    // 0.
    EXPECT_EQ(shape.m_Points, (std::vector<Twips>{0, 0, 200, 0, 0, 200}));
    EXPECT_EQ(def->GetData().m_Root->m_Children[1]->m_Properties.m_Blend, kBlendAdd);
    EXPECT_TRUE(m_Log->GetLines().empty());
}

struct BadMovie {
    const char* m_Name;
    std::string m_Text;
    const char* m_LogText;
};

// Points along a line, written as a table's items.
std::string ManyPoints(int count)
{
    std::string points;
    // The comma after the last item is allowed in a Lua table. All points coincide, yet the case
    // below expects the message about their number.
    for (int i = 0; i < count; ++i) points += "{0, 0},";
    return points;
}

// With empty fields the text ends in "100, }", which is still valid Lua, so the "no root" case
// fails for the missing root and not for its syntax.
std::string Movie(const std::string& fields) { return "return movie{width = 100, height = 100, " + fields + "}"; }

TEST_F(MovieReaderTest, BadMoviesGiveNullAndOneLineNamingTheFileAndTheField)
{
    // The two files import each other, so a movie importing cycle_a goes to cycle_b and back to
    // cycle_a, where the loader must stop. The names lists are empty, so no missing export can be
    // reported instead.
    m_Opener->Add("ui/cycle_a.gfx", Movie("root = sprite{}, imports = {{file = \"cycle_b.gfx\", names = {}}}"));
    m_Opener->Add("ui/cycle_b.gfx", Movie("root = sprite{}, imports = {{file = \"cycle_a.gfx\", names = {}}}"));
    // Several cases sit just past a limit. 1638.35 pixels is 32767 twips, the largest signed
    // 16-bit value, and 1638.4 would be 32768. The oversized file has 2 characters of "--" plus
    // kMaxFileSize - 1 more, one byte too many, and is otherwise just a Lua comment. The
    // non-convex shape turns the other way at {2, 2} than at its neighbours. Indexes in the
    // messages count from 1, as Lua does.
    const BadMovie cases[] = {
        {"no root", Movie(""), "root: missing"},
        {"frames 0", Movie("root = sprite{frames = 0}"), "root.frames: out of range"},
        {"unknown blend", Movie("root = sprite{children = {rect{w = 1, h = 1, blend = \"glow\"}}}"),
         "root.children[1].blend: unknown blend mode"},
        {"from after to", Movie("root = sprite{frames = 5, children = {rect{w = 1, h = 1, from = 4, to = 2}}}"),
         "root.children[1].from: after to"},
        {"non-convex shape",
         Movie("root = sprite{children = {shape{points = {{0, 0}, {10, 0}, {2, 2}, {0, 10}}}}}"),
         "root.children[1].points: not convex"},
        {"65537 points", Movie("root = sprite{children = {shape{points = {" + ManyPoints(65537) + "}}}}"),
         "root.children[1].points: more than 65536 points"},
        {"size out of range", Movie("root = sprite{children = {rect{w = 1638.4, h = 1}}}"),
         "root.children[1].w: outside +-1638.35 pixels"},
        {"bytecode", std::string("\x1bLua\x51") + "rest", "file: precompiled chunk"},
        {"1 MiB + 1 byte", "--" + std::string(MovieReader::kMaxFileSize - 1, 'x'), "file: larger than 1 MiB"},
        {"import cycle", Movie("root = sprite{}, imports = {{file = \"cycle_a.gfx\", names = {}}}"),
         "cycle_a.gfx: imports: import cycle"},
        {"unknown export", Movie("root = sprite{children = {bitmap{export = \"x\", w = 1, h = 1}}}"),
         "neither exported nor imported"},
        {"endless chunk", "while true do end", "script ran too long"},
        {"not a movie", "return {width = 1}", "result: not a movie"},
    };
    for (const BadMovie& bad : cases) {
        // Without this, lines from earlier cases could satisfy the checks of this one.
        m_Log->Clear();
        // Replaces the text of the previous case, so the lines expected below can all name the
        // same path.
        m_Opener->Add("ui/bad.gfx", bad.m_Text);
        EXPECT_FALSE(m_Loader.CreateMovie("ui/bad.gfx", 0x62)) << bad.m_Name;
        const auto lines = m_Log->GetLines();
        ASSERT_FALSE(lines.empty()) << bad.m_Name;
        // The last line is the movie asked for; an import's own line comes first.
        EXPECT_EQ(lines.back().first, kLogLoadError) << bad.m_Name;
        EXPECT_NE(lines.back().second.find("ui/bad.gfx"), std::string::npos) << bad.m_Name;
        bool named = false;
        // The expected text may be in any line, because a fault inside an import is logged under
        // the import's name before the line for ui/bad.gfx.
        for (const auto& line : lines) named = named || line.second.find(bad.m_LogText) != std::string::npos;
        EXPECT_TRUE(named) << bad.m_Name << ": " << lines.back().second;
    }
    // This path was never added, so the opener returns an invalid file and the reader reports that
    // it cannot be opened.
    EXPECT_FALSE(m_Loader.CreateMovie("ui/none.gfx", 0x62));
    EXPECT_EQ(m_Log->Count(kLogLoadError, "ui/none.gfx: file: cannot be opened"), 1);
}

TEST_F(MovieReaderTest, TheLoadSandboxOffersNoWayOut)
{
    for (const char* name : {"load", "loadstring", "dofile", "loadfile", "require", "debug", "package", "io", "os",
                             "newproxy", "setfenv", "getfenv", "collectgarbage", "coroutine"}) {
        // Each chunk asserts from the inside that one global is nil. If it exists, the assert
        // raises an error, the load gives null and the expectation prints the name. Lua's
        // getmetatable returns the __metatable field when there is one, so 'string' means that a
        // chunk gets this word instead of the metatable shared by all strings. substr(7) cuts the
        // "return " from Movie's text, since the string before it already ends with that word.
        m_Opener->Add("ui/probe.gfx", std::string("assert(") + name + " == nil, '" + name +
                                          "') assert(math.randomseed == nil and math.random == nil) "
                                          "assert(getmetatable('') == 'string') return " + Movie("root = sprite{}").substr(7));
        EXPECT_TRUE(m_Loader.CreateMovie("ui/probe.gfx", 0x62)) << name;
    }
}

} // namespace
} // namespace middleware::uikit
