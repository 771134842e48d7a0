// Movies written to break the kit: each ends with its log line, the loader
// or the view goes on, and nothing is walked without bound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "RecordingRenderer.h"
#include "TextTestSupport.h"
#include "UiKitTestSupport.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/GlyphCache.h"
#include "middleware/uikit/KitSandbox.h"
#include "middleware/uikit/KitState.h"
#include "middleware/uikit/MovieReader.h"
#include "tarn_test/FrozenScriptClock.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

// Wraps the given fields in a movie of fixed size, so a caller writes only what its case is about.
std::string Movie(const std::string& fields) { return "return movie{width = 100, height = 100, " + fields + "}"; }

// Counts the files opened by path.
class CountingOpener final : public FileOpener {
public:
    // Wraps the opener that holds the test's files, so files added to that one are served here as
    // well.
    explicit CountingOpener(halde::HdRefCountablePtr<uikit_test::MemoryFileOpener> files) : m_Files(std::move(files)) {}
    halde::HdRefCountablePtr<File> OpenFile(const std::string& path) override
    {
        // Counts the path exactly as it was asked for, before the open, so failed opens and
        // different spellings of one file show up separately.
        ++m_Opened[path];
        return m_Files->OpenFile(path);
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

    halde::HdRefCountablePtr<uikit_test::MemoryFileOpener> m_Files;
    std::map<std::string, int> m_Opened;
};

class HostileMovieTest : public ::testing::Test, public KitFixture {};

// One movie expected to fail. m_LogText may appear in any line logged for it, because the fault
// can lie in an imported file whose line comes before the one for ui/bad.gfx.
struct HostileLoad {
    const char* m_Name;
    std::string m_Text;
    const char* m_LogText;
};

TEST_F(HostileMovieTest, HostileMoviesAreRefusedAtLoadWithTheirLine)
{
    // No row is about the load's wall-clock bound: each meets its own limit
    // first however slow the machine (the memory row raced the clock).
    const tarn_test::FrozenScriptClock frozen;
    // Import chains and graphs beside the movie.
    for (int i = 0; i < 70; ++i) {
        // File i imports file i + 1, so chain0 to chain70 are 71 files in a row, past the limit of
        // 64 for one load.
        m_Opener->Add("ui/chain" + std::to_string(i) + ".gfx",
                      Movie("root = sprite{}, imports = {{file = \"chain" + std::to_string(i + 1) + ".gfx\"}}"));
    }
    m_Opener->Add("ui/chain70.gfx", Movie("root = sprite{}"));
    // The import leads back to the same file by another spelling, so comparing raw path strings
    // would not find the cycle.
    m_Opener->Add("ui/self.gfx", Movie("root = sprite{}, imports = {{file = \"./sub/../self.gfx\"}}"));
    m_Opener->Add("ui/dot_a.gfx", Movie("root = sprite{}, imports = {{file = \"./dot_b.gfx\"}}"));
    // The memory opener knows each path as written.
    m_Opener->Add("ui/./dot_b.gfx", Movie("root = sprite{}, imports = {{file = \"././dot_a.gfx\"}}"));
    // Serves as the movie imported 20,000 times, and as the sound movie that must still load after
    // each case.
    m_Opener->Add("ui/common.gfx", Movie("root = sprite{}"));
    // The sizes are chosen to pass one limit each. The long name is 2^17 = 131,072 bytes, and 600
    // of them make 78,643,200, above the 67,108,864 of 64 MiB. With the root counted as one
    // object, child 65536 is number 65,537. The shared table would stand for 10^5 leaves if it
    // were expanded, but is refused at its second use.
    const HostileLoad cases[] = {
        {"cyclic tree", "local s = sprite{} s.children = {s} return movie{width = 8, height = 8, root = s}",
         "ui/bad.gfx: root.children[1]: a display object used twice"},
        {"200,000 deep",
         "local s = sprite{} for i = 1, 200000 do s = sprite{children = {s}} end "
         "return movie{width = 8, height = 8, root = s}",
         ": nested deeper than 64"},
        {"one table as ten children of each of five nested sprites",
         "local t = rect{w = 1, h = 1} "
         "for n = 1, 5 do local kids = {} for k = 1, 10 do kids[k] = t end t = sprite{children = kids} end "
         "return movie{width = 8, height = 8, root = sprite{children = {t}}}",
         "children[2]: a display object used twice"},
        {"an export placed in the tree",
         "local b = bitmap{url = \"img://x\", w = 1, h = 1} "
         "return movie{width = 8, height = 8, exports = {x = b}, root = sprite{children = {b}}}",
         "root.children[1]: a display object used twice"},
        {"70,000 objects",
         "local kids = {} for i = 1, 70000 do kids[i] = rect{w = 1, h = 1} end "
         "return movie{width = 8, height = 8, root = sprite{children = kids}}",
         "root.children[65536]: more than 65536 display objects in the movie and its imports"},
        {"one long name on many objects",
         "local n = 'x' for i = 1, 17 do n = n .. n end "
         "local kids = {} for i = 1, 600 do kids[i] = rect{name = n, w = 1, h = 1} end "
         "return movie{width = 8, height = 8, root = sprite{children = kids}}",
         ".name: the movie and its imports describe more than 64 MiB"},
        {"20,000 imports of one movie",
         "local list = {} for i = 1, 20000 do list[i] = {file = 'common.gfx'} end "
         "return movie{width = 8, height = 8, imports = list, root = sprite{}}",
         "imports: more than 64 imports"},
        {"71 movies in a chain", Movie("root = sprite{}, imports = {{file = \"chain0.gfx\"}}"),
         "more than 64 movie files in one load"},
        {"an import of itself through ./ and ..", Movie("root = sprite{}, imports = {{file = \"self.gfx\"}}"),
         "ui/./sub/../self.gfx: imports: import cycle"},
        {"a cycle through ./", Movie("root = sprite{}, imports = {{file = \"dot_a.gfx\"}}"),
         "ui/./././dot_a.gfx: imports: import cycle"},
        {"memory filled at load", "local t = {} for i = 1, 1e9 do t[i] = {i} end", "not enough memory"},
        {"257 gradient stops",
         "local stops = {} for i = 1, 257 do stops[i] = {pos = i / 257, color = i} end "
         "return movie{width = 8, height = 8, root = sprite{children = {rect{w = 1, h = 1, gradient = stops}}}}",
         "root.children[1].gradient: more than 256 stops"},
        {"coroutine at load", "coroutine.create(print)", "attempt to index global 'coroutine'"},
    };
    for (const HostileLoad& c : cases) {
        // Cleared so that the lines checked below belong to this case alone.
        m_Log->Clear();
        // Every case uses the same path, so each load must read the new text and not an earlier
        // result for that name.
        m_Opener->Add("ui/bad.gfx", c.m_Text);
        EXPECT_FALSE(m_Loader.CreateMovie("ui/bad.gfx", 0x62)) << c.m_Name;
        const auto lines = m_Log->GetLines();
        ASSERT_FALSE(lines.empty()) << c.m_Name;
        EXPECT_EQ(lines.back().first, kLogLoadError) << c.m_Name;
        EXPECT_NE(lines.back().second.find("bad movie ui/bad.gfx: "), std::string::npos) << lines.back().second;
        bool named = false;
        // Searches every line, since an imported movie reports its own fault first and the last
        // line only says that ui/bad.gfx failed.
        for (const auto& line : lines) named = named || line.second.find(c.m_LogText) != std::string::npos;
        EXPECT_TRUE(named) << c.m_Name << ": " << lines.back().second;
        // The loader goes on.
        EXPECT_TRUE(m_Loader.CreateMovie("ui/common.gfx", 0x62)) << c.m_Name;
    }
}

TEST_F(HostileMovieTest, ABranchingAndRejoiningImportGraphReadsEachFileOnce)
{
    // Fifteen levels of two movies, each importing both of the next level:
    // 2^15 paths through 30 files.
    constexpr int kLevels = 15;
    for (int level = 0; level < kLevels; ++level) {
        for (const char side : {'a', 'b'}) {
            const std::string name = std::string(1, side) + std::to_string(level);
            std::string imports;
            // The last level imports nothing, which ends the graph.
            if (level + 1 < kLevels) {
                imports = "imports = {{file = \"a" + std::to_string(level + 1) + ".gfx\"}, {file = \"b" +
                          std::to_string(level + 1) + ".gfx\"}},";
            }
            // Each file exports a bitmap under its own name, so a lookup shows which file answered
            // it.
            m_Opener->Add("ui/" + name + ".gfx", Movie(imports + "exports = {" + name + " = bitmap{url = \"img://" + name +
                                                       "\", w = 1, h = 1}}, root = sprite{}"));
        }
    }
    // a0.gfx is listed twice, the second time with a list of names, to check that the two entries
    // share one loaded movie.
    m_Opener->Add("ui/top.gfx",
                  Movie("imports = {{file = \"a0.gfx\"}, {file = \"b0.gfx\"}, {file = \"a0.gfx\", names = {\"a0\"}}},"
                        "root = sprite{children = {bitmap{export = \"a0\", w = 1, h = 1}}}"));
    auto counting = halde::MakeRefCounted<CountingOpener>(m_Opener);
    m_Loader.SetFileOpener(counting);
    const halde::HdRefCountablePtr<MovieDef> def = m_Loader.CreateMovie("ui/top.gfx", 0x62);
    ASSERT_TRUE(def) << (m_Log->GetLines().empty() ? "" : m_Log->GetLines().back().second);
    // Two files on each of 15 levels and the top movie: 31 different paths.
    EXPECT_EQ(counting->m_Opened.size(), 2u * kLevels + 1);
    for (const auto& [path, count] : counting->m_Opened) EXPECT_EQ(count, 1) << path;
    // Lookups through the imports see each movie once: a missing name is
    // answered at once, a far one found.
    EXPECT_FALSE(def->GetResource("missing"));
    EXPECT_FALSE(def->FindFontFace("missing"));
    ASSERT_TRUE(def->GetResource("b14"));
    // b14 lies on the last level, so the lookup has to pass through all fifteen.
    EXPECT_EQ(def->GetResource("b14")->GetBitmap().m_Url, "img://b14");
    EXPECT_EQ(def->GetData().m_Imports.size(), 2u) << "an import listed twice is held once";
}

TEST_F(HostileMovieTest, TheDeepestAndLargestTreesWithinTheLimitsLoadAndPlay)
{
    // 63 nested sprites under the root, and a sprite of thousands of
    // masked children: every walk (frames, display, removal) takes them.
    std::string deep = "local s = rect{w = 1, h = 1} for i = 1, 62 do s = sprite{frames = 2, children = {s}} end ";
    // The rect, the 62 sprites around it and the root make 64 levels, exactly the depth allowed.
    // In the second sprite the first child is the mask and the other 4,999 all refer to it by
    // name.
    auto view = Play(deep + "local kids = {rect{name = 'm', w = 1, h = 1}} "
                            "for i = 2, 5000 do kids[i] = rect{w = 1, h = 1, mask = 'm'} end "
                            "return movie{width = 8, height = 8, root = sprite{frames = 3, children = {s, "
                            "sprite{frames = 2, children = kids}}}}");
    ASSERT_TRUE(view) << (m_Log->GetLines().empty() ? "" : m_Log->GetLines().back().second);
    view->Advance(0.0f, 0);
    for (int i = 0; i < 4; ++i) view->Advance(1.0f / 60.0f, 0);
    // Jumping back makes the view rebuild an earlier frame of the full tree, a different walk from
    // playing forward.
    view->GotoFrame(0);
    view->Display();
    EXPECT_EQ(m_Log->Count(kLogLoadError, ""), 0);
}

// One mask of 1,000 objects masking 1,000 siblings would be drawn 1,000
// times a frame; a frame draws a bounded number of objects instead.
TEST_F(HostileMovieTest, AFrameDrawsABoundedNumberOfObjects)
{
    auto renderer = halde::MakeRefCounted<uikit_test::RecordingRenderer>();
    // Set before the movie is played, so that its view draws into the recording renderer.
    m_Loader.SetState(kStateRenderConfig, halde::MakeRefCounted<RenderConfig>(renderer, 0));
    // Drawn in full, the mask's 1,000 parts would be repeated for 1,000 siblings, a million
    // objects in one frame.
    auto view = Play("local parts = {} for i = 1, 1000 do parts[i] = rect{w = 1, h = 1} end "
                     "local kids = {sprite{name = 'm', children = parts}} "
                     "for i = 2, 1001 do kids[i] = rect{w = 2, h = 2, mask = 'm'} end "
                     "return movie{width = 8, height = 8, root = sprite{children = kids}}");
    ASSERT_TRUE(view) << (m_Log->GetLines().empty() ? "" : m_Log->GetLines().back().second);
    view->Advance(0.0f, 0);
    view->Display();
    ASSERT_FALSE(renderer->m_Calls.empty());
    // The frame is still closed properly although its drawing was cut short.
    EXPECT_EQ(renderer->m_Calls.back(), "EndDisplay");
    const auto masks = std::count(renderer->m_Calls.begin(), renderer->m_Calls.end(), "EndMask");
    // The bound itself is not fixed here: the frame must draw more than a handful of masked
    // objects and fewer than all of them.
    EXPECT_GT(masks, 10);
    EXPECT_LT(masks, 1000) << "the frame stops drawing past its bound";
}

// Every view fills its memory and keeps it; each fill is a script error of
// its movie, and the views, the kit's own calls and a new view go on.
TEST_F(HostileMovieTest, AViewThatFillsItsMemoryFailsAloneAndTheOthersGoOn)
{
    // The fills meet the memory limit, not the wall clock, on any machine.
    const tarn_test::FrozenScriptClock frozen;
    // Both fills store their table in _root before they grow it, so the garbage collector cannot
    // free the memory after the error. One fills with strings that double in length, the other
    // with many small tables.
    const std::string filler = R"(return movie{width = 8, height = 8, root = sprite{frames = 2},
        script = function(_root)
            _root.fill = function()
                local parts = {} _root.kept = parts
                local s = "x" while true do s = s .. s parts[#parts + 1] = s end
            end
            _root.tables = function()
                local t = {} _root.keptTables = t
                for i = 1, 1e9 do t[i] = {i} end
            end
            _root.onEnterFrame = function(this) this.frames = (this.frames or 0) + 1 end
            _root.ping = function() return "pong" end
        end})";
    // Holds all ten views at once, so each new one has to work while the earlier ones still keep
    // their memory.
    std::vector<halde::HdRefCountablePtr<MovieView>> views;
    for (int i = 0; i < 10; ++i) {
        const std::string path = "ui/fill" + std::to_string(i) + ".gfx";
        views.push_back(Play(filler, path));
        ASSERT_TRUE(views.back());
        // The functions called below exist only once the movie's script has run, which the first
        // Advance brings about.
        views.back()->Advance(0.0f, 0);
        Value result;
        EXPECT_FALSE(views.back()->Invoke("fill", &result, nullptr, 0)) << path;
        EXPECT_EQ(m_Log->Count(kLogScriptError, "Error: [" + path + "] out of memory"), 1) << path << (m_Log->GetLines().empty() ? "" : m_Log->GetLines().back().second);
    }
    EXPECT_FALSE(views[0]->Invoke("tables", nullptr, nullptr, 0));
    // The earlier "fill" and now "tables" each left one line for this movie, which makes two.
    EXPECT_EQ(m_Log->Count(kLogScriptError, "Error: [ui/fill0.gfx] out of memory"), 2);
    // Every view still answers: its frames run and its functions return.
    for (const auto& view : views) {
        view->Advance(1.0f / 60.0f, 0);
        Value result;
        ASSERT_TRUE(view->Invoke("ping", &result, nullptr, 0));
        EXPECT_STREQ(result.GetString(), "pong");
        // What the failed call had stored is still there; the error ended the call and did not
        // reset the view.
        EXPECT_TRUE(view->IsAvailable("_root.kept"));
    }
    Value frames;
    ASSERT_TRUE(views[0]->GetVariable(&frames, "_root.frames"));
    // onEnterFrame ran once in the Advance before the fill and once in the loop above.
    EXPECT_EQ(frames.GetNumber(), 2.0);
    EXPECT_LE(KitState::GetInstance().GetAccountUse(1), KitState::kMaxMemoryPerView);
    // Loading and running another movie needs memory of its own, so this fails if the filled views
    // had used up what the kit shares.
    auto fresh = Play(filler, "ui/fresh.gfx");
    ASSERT_TRUE(fresh);
    fresh->Advance(0.0f, 0);
    Value result;
    EXPECT_TRUE(fresh->Invoke("ping", &result, nullptr, 0));
}

// Lua would end the process on an error outside every protected call; the
// kit's states throw instead, and stay usable.
TEST(KitLuaStateTest, AnErrorOutsideProtectedCallsThrowsAndTheStateGoesOn)
{
    // A limit of 256 KiB, small enough for the loop below to reach long before its 100,000
    // entries.
    kit_detail::KitLuaState kit(256 * 1024);
    lua_State* state = kit.Get();
    lua_newtable(state);
    EXPECT_THROW(
        {
            for (int i = 0; i < 100000; ++i) {
                lua_pushinteger(state, i);
                lua_pushstring(state, std::to_string(i).c_str());
                // Takes the key and the value off the stack, so the table stays at index 1 and the
                // stack does not grow; memory is what runs out.
                lua_rawset(state, 1);
            }
        },
        kit_detail::KitPanic);
    // The throw can leave values on the stack. Dropping them with the table and then collecting
    // gives back the memory that the next chunk needs.
    lua_settop(state, 0);
    lua_gc(state, LUA_GCCOLLECT, 0);
    EXPECT_EQ(luaL_dostring(state, "x = 1 + 1"), 0);
    lua_getglobal(state, "x");
    EXPECT_EQ(lua_tointeger(state, -1), 2);
    lua_pop(state, 1);
    // An account holds at most its limit and never the kit's reserve.
    kit.SetAccountLimits(64 * 1024, 16 * 1024);
    const std::uint32_t account = kit.NewAccount();
    // From here on allocations are charged to the new account. The former one is kept so that it
    // can be restored once the chunk has failed.
    const std::uint32_t previous = kit.SetAccount(account);
    EXPECT_NE(luaL_dostring(state, "local t = {} for i = 1, 1e6 do t[i] = {} end"), 0);
    kit.SetAccount(previous);
    EXPECT_LE(kit.GetAccountUse(account), 64u * 1024);
    lua_settop(state, 0);
    lua_gc(state, LUA_GCCOLLECT, 0);
    // The collection ran with the former account current, yet this one falls to 0: a block is
    // taken off the account that allocated it, not the one in force when it is freed.
    EXPECT_EQ(kit.GetAccountUse(account), 0u) << "freed blocks leave their own account";
}

TEST_F(HostileMovieTest, ClipFinalizersTouchClipsOnly)
{
    auto view = Play(Movie("root = sprite{}, script = function(_root) _root.x = 1 end"));
    ASSERT_TRUE(view);
    view->Advance(0.0f, 0);
    lua_State* state = KitState::GetInstance().GetLua();
    // The Lua state is shared with the kit and the view, so the stack is returned to this height
    // at the end.
    const int top = lua_gettop(state);
    luaL_getmetatable(state, "uikit.clip");
    ASSERT_TRUE(lua_istable(state, -1));
    // The finalizer is fetched and called directly, which lets the test hand it values that the
    // collector would not.
    lua_getfield(state, -1, "__gc");
    ASSERT_TRUE(lua_isfunction(state, -1));
    // An absolute index, which stays right while values are pushed above it.
    const int collect = lua_gettop(state);
    // A userdata of another layout, a light userdata, a string: left alone.
    auto* other = static_cast<char*>(lua_newuserdata(state, 3));
    other[0] = 'a';
    lua_pushvalue(state, collect);
    // The finalizer's copy is now on top, so -2 is the userdata just below it. The call removes
    // the copy and its argument and leaves the original userdata for the next check.
    lua_pushvalue(state, -2);
    EXPECT_EQ(lua_pcall(state, 1, 0, 0), 0);
    EXPECT_EQ(other[0], 'a');
    for (int kind = 0; kind < 2; ++kind) {
        lua_pushvalue(state, collect);
        if (kind == 0) {
            // The address is that of the live view, so a finalizer that followed it would damage
            // the object read at the end of the test.
            lua_pushlightuserdata(state, view.Get());
        } else {
            lua_pushliteral(state, "clip");
        }
        EXPECT_EQ(lua_pcall(state, 1, 0, 0), 0);
    }
    lua_settop(state, top);
    Value x;
    EXPECT_TRUE(view->GetVariable(&x, "_root.x"));
    EXPECT_EQ(x.GetNumber(), 1.0);
}

// A font whose units per em say 16 makes each glyph 128 times its size.
std::string DamagedFont()
{
    std::string font = uikit_test::BundledFile("ui/font/DejaVuSans.ttf");
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(font.at(at)); };
    // Numbers in a TrueType file are big-endian. The table count is the two bytes at offset 4, and
    // the records of 16 bytes each begin at offset 12.
    const std::size_t tables = byte(4) << 8 | byte(5);
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (font.compare(record, 4, "head") != 0) continue;
        // A record holds the tag, a checksum, the offset and the length, four bytes each, so the
        // offset of the "head" table is at byte 8 of its record.
        const std::size_t head = static_cast<std::size_t>(byte(record + 8)) << 24 | byte(record + 9) << 16 |
                                 byte(record + 10) << 8 | byte(record + 11);
        // Units per em is a two-byte field at offset 18 of "head"; the bytes 0 and 16 make it 16.
        // From 2048 units that is a factor of 128.
        font.at(head + 18) = 0;
        font.at(head + 19) = 16;
    }
    return font;
}

TEST(HostileFontTest, AGlyphFarLargerThanItsSizeIsNotRendered)
{
    uikit_test::TextKitFixture kit;
    kit.m_Opener->Add("ui/font/damaged.ttf", DamagedFont());
    // Two fields in one movie, so the refusal of one font can be seen not to stop the other from
    // drawing.
    auto view = kit.Play(R"(return movie{width = 400, height = 100,
        fonts = {Damaged = {file = "font/damaged.ttf"}, Good = {file = "font/DejaVuSans.ttf"}},
        root = sprite{children = {
            text{w = 300, h = 40, font = "Damaged", size = 40, text = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
            text{w = 300, h = 40, y = 50, font = "Good", size = 20, text = "ok"},
        }}})");
    ASSERT_TRUE(view);
    view->Advance(0.0f, 0);
    view->Display();
    // The damaged face loads, its glyphs draw nothing; the good field draws.
    EXPECT_EQ(kit.m_Log->Count(kLogLoadError, "damaged.ttf"), 0);
    // The two letters of "ok"; none of the 36 glyphs in the damaged font adds a bitmap.
    EXPECT_EQ(kit.m_Renderer->Bitmaps().size(), 2u);
    // One line names the font and the fault, however many of its glyphs and
    // frames meet it.
    const std::string refusal = "damaged.ttf: glyph ";
    const std::string fault = " at 40 pixels is refused: its outline reaches far beyond its size";
    for (int frame = 0; frame < 3; ++frame) {
        view->Advance(1.0f / 60.0f, 0);
        view->Display();
    }
    // Four frames have been displayed by now, and the line is still there only once.
    EXPECT_EQ(kit.m_Log->Count(kLogGeneralError, refusal), 1);
    EXPECT_EQ(kit.m_Log->Count(kLogGeneralError, fault), 1);
    EXPECT_EQ(kit.m_Log->Count(kLogGeneralError, "DejaVuSans"), 0);
}

// A glyph wider than a page of the glyph cache is refused with its line,
// once per face, and draws nothing; narrower glyphs of the face still draw.
TEST(HostileFontTest, AGlyphWiderThanAPageIsRefusedWithOneLine)
{
    uikit_test::TextKitFixture kit;
    const halde::HdRefCountablePtr<MovieDef> fonts = kit.m_Loader.CreateMovie("ui/font/font_system.gfx", 0);
    ASSERT_TRUE(fonts);
    GlyphCache::Config config;
    config.m_TextureWidth = 24;
    config.m_TextureHeight = 64;
    // A cache apart from the loader's, because the test needs pages only 24 pixels wide.
    GlyphCache cache(config);
    const halde::HdRefCountablePtr<FontFace> face(fonts->FindFontFace("TarnSans"));
    ASSERT_TRUE(face);
    TextLayout layout;
    layout.m_Faces.push_back(face);
    for (const char32_t c : {U'W', U'M', U'i'}) {
        // All three glyphs share one position, since only their widths matter. At 40 pixels "W"
        // and "M" exceed the page and "i" fits.
        layout.m_Glyphs.push_back({0, face->GetGlyphIndex(c), 0, 40.0f, 0.0f, 50.0f, 0xFFFFFFFFu});
    }
    for (int frame = 0; frame < 3; ++frame) {
        kit.m_Renderer->BeginDisplay(0, {}, 0, 0, 0, 0);
        cache.DrawLayout(*kit.m_Renderer, layout, Matrix::Identity(), 20.0f, 0.0f, 0.0f, kit.m_Log.Get());
    }
    // Two refused glyphs in three frames are six refusals, but they belong to one face and give
    // one line.
    EXPECT_EQ(kit.m_Log->Count(kLogGeneralError, "is refused: it is wider than a glyph texture (24 pixels)"), 1);
    EXPECT_EQ(kit.m_Renderer->Bitmaps().size(), 1u) << "the narrow glyph";
}

TEST(HostileFontTest, DrawTextSizesAreClampedToWhatTwipsHold)
{
    uikit_test::TextKitFixture kit;
    auto manager = DrawTextManager::Create(kit.m_Loader, kit.m_Loader.CreateMovie("ui/font/font_system.gfx", 0));
    ASSERT_TRUE(manager);
    // A size becomes twips by a factor of 20: 12 gives 240 and 0.05 gives 1. Large and infinite
    // sizes stop at 32760, which is 1638 x 20 and fits a signed 16-bit number. NaN and negative
    // sizes become 0.
    const struct {
        float m_Size;
        int m_Twips;
    } cases[] = {{12.0f, 240},         {2e9f, 32760}, {1e30f, 32760}, {std::numeric_limits<float>::infinity(), 32760},
                 {std::nanf(""), 0}, {-5.0f, 0},    {0.05f, 1}};
    for (const auto& c : cases) {
        auto text = manager->CreateText("a", TextRect{0, 0, 100, 100}, nullptr);
        text->SetFontSize(c.m_Size);
        EXPECT_EQ(text->GetFontSizeTwips(), c.m_Twips) << c.m_Size;
        // The size can also arrive through the parameters of CreateText, so the same limits are
        // checked on that path.
        TextParams params;
        params.m_FontSize = c.m_Size;
        EXPECT_EQ(manager->CreateText("a", TextRect{0, 0, 100, 100}, &params)->GetFontSizeTwips(), c.m_Twips);
        const auto extent = manager->GetTextExtent("a", params);
        // Measuring takes the size from the parameters as well, so an infinite or NaN size must
        // not reach the width.
        EXPECT_TRUE(std::isfinite(extent.m_Width)) << c.m_Size;
    }
}

TEST(StdFileOpenerTest, FilesOutsideTheRootAreNotOpened)
{
    namespace fs = std::filesystem;
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/uikit_opener_XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    fs::create_directories(folder / "root" / "sub");
    std::ofstream(folder / "root" / "sub" / "in.txt") << "in";
    std::ofstream(folder / "out.txt") << "out";
    // Three links: to a file outside the root, to the folder above it and to a file within it.
    // Only the last may be opened, so the decision rests on where a link leads and not on its
    // being a link.
    fs::create_symlink(folder / "out.txt", folder / "root" / "leak.txt");
    fs::create_symlink(folder, folder / "root" / "up");
    fs::create_symlink(folder / "root" / "sub" / "in.txt", folder / "root" / "inside.txt");
    StdFileOpener opener((folder / "root").string());
    // "sub/../sub/in.txt" would end inside the root and is refused all the same, so a ".."
    // component is enough. An absolute path is refused as well.
    const struct {
        std::string m_Path;
        bool m_FlgOpened;
    } cases[] = {
        {"sub/in.txt", true},
        {"./sub/in.txt", true},
        {"inside.txt", true},
        {"sub/../sub/in.txt", false},
        {"../out.txt", false},
        {(folder / "out.txt").string(), false},
        {"leak.txt", false},
        {"up/out.txt", false},
        {"missing.txt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto file = opener.OpenFile(c.m_Path);
        // A refused path still yields a file object; IsValid tells the outcome, and the path is
        // kept as it was asked for.
        ASSERT_TRUE(file) << c.m_Path;
        EXPECT_EQ(file->IsValid(), c.m_FlgOpened) << c.m_Path;
        EXPECT_EQ(file->GetFilePath(), c.m_Path);
    }
    // Without a root, the current folder is the root.
    const fs::path previous = fs::current_path();
    // The current folder is shared by the whole process, so it is put back before the temporary
    // tree is deleted; later tests would otherwise run in a folder that is gone.
    fs::current_path(folder / "root");
    StdFileOpener here;
    EXPECT_TRUE(here.OpenFile("sub/in.txt")->IsValid());
    EXPECT_FALSE(here.OpenFile("../out.txt")->IsValid());
    fs::current_path(previous);
    fs::remove_all(folder);
}

} // namespace
} // namespace middleware::uikit
