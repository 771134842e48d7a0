/*
 * Checks that movies written to disk reach a running view through the loader and opener that the
 * program uses. Each test starts in a fresh temporary folder, which is made the current one so
 * that relative paths such as "ui/title.gfx" resolve there. The loader and the random generators
 * are shared by the whole process, so the fixture puts a plain opener back and the random test
 * seeds before it plays.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/GFx_MovieData.h"
#include "app/script/GameRandom.h"
#include "app/io/GFileAkStream.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/KitRandom.h"
#include "middleware/uikit/MovieView.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

// Movies on disk in a data folder of their own, opened through the loader
// the program sets up, with the program's file opener.
class UiMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the folder changes, because TearDown has to leave the temporary folder
        // before it deletes it.
        m_Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_uimovie_XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer and not a constant.
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        std::filesystem::create_directories("ui");
        GetGFxLoader().SetFileOpener(GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityUiLoader));
    }
    void TearDown() override
    {
        // The loader outlives the test, so a later test would otherwise inherit this opener.
        GetGFxLoader().SetFileOpener(halde::MakeRefCounted<middleware::uikit::StdFileOpener>());
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot fail the
        // test.
        std::filesystem::remove_all(m_Folder, ignored);
    }

    static void Write(const char* path, const std::string& text)
    {
        std::FILE* file = std::fopen(path, "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
};

TEST_F(UiMovieTest, AMovieNodesScriptLoadsItsMovieThroughTheProgramsLoader)
{
    Write("ui/title.lua", "return {}");
    Write("ui/title.gfx", R"(return movie{width = 1280, height = 720, imports = {{file = "common.gfx", names = {"bg"}}},
        root = sprite{frames = 2, children = {bitmap{export = "bg", w = 16, h = 16}}},
        script = function(_root) _root.greeting = "hello" end})");
    Write("ui/common.gfx", R"(return movie{width = 1, height = 1, root = sprite{},
        exports = {bg = bitmap{file = "bg.png", w = 16, h = 16}}})");
    auto file = halde::MakeRefCounted<GFileAkStream>("ui/title.lua", GFxFileOpenerAkStream::kPriorityUiLoader);
    ASSERT_TRUE(file->OpenForReading());
    GFx_MovieData::Loader loader;
    const auto contents = loader.Load(*file);
    ASSERT_TRUE(contents);
    GFxMovieDef* def = static_cast<GFx_MovieData*>(contents.Get())->GetMovie();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetLoadFlags(), GFx_MovieData::kLoadFlags);
    EXPECT_EQ(def->GetWidth(), 1280.0f);
    // The import's "bg.png" comes back with the folder of the movie that names it: "ui/" and
    // "bg.png" give "ui/bg.png".
    EXPECT_EQ(def->GetResource("bg")->GetBitmap().m_File, "ui/bg.png");
    auto view = def->CreateInstance(false);
    view->Advance(0.0f, 0);
    middleware::uikit::Value greeting;
    ASSERT_TRUE(view->GetVariable(&greeting, "greeting"));
    EXPECT_STREQ(greeting.GetString(), "hello");
}

TEST_F(UiMovieTest, ABadOrRefusedMovieIsOneGfxLineAndNoMovie)
{
    Write("ui/broken.gfx", "return movie{width = 10, height = 10, root = sprite{frames = 0}}");
    tarn_test::CapturingLog log;
    EXPECT_FALSE(GetGFxLoader().CreateMovie("ui/broken.gfx", 0x62));
    EXPECT_TRUE(log.Contains("> GFx: bad movie ui/broken.gfx: root.frames: out of range"));
    // One refused path leaves two lines: the opener's reason for the refusal, then the loader's
    // report that the file cannot be opened.
    EXPECT_FALSE(GetGFxLoader().CreateMovie("../outside.gfx", 0x62));
    EXPECT_TRUE(log.Contains("refused (\"..\" component): ../outside.gfx"));
    EXPECT_TRUE(log.Contains("> GFx: bad movie ../outside.gfx: file: cannot be opened"));
}

TEST_F(UiMovieTest, MovieScriptsDrawFromKitRandomOnly)
{
    Write("ui/dice.gfx", R"(return movie{width = 10, height = 10, root = sprite{frames = 2},
        script = function(_root)
            _root.rolls = ""
            _root.onEnterFrame = function(this) this.rolls = this.rolls .. math.random(1, 6) end
        end})");
    // Plays the movie from its start in a new view, so two calls differ only by the state of the
    // generators.
    const auto roll = [] {
        auto view = GetGFxLoader().CreateMovie("ui/dice.gfx", 0x62)->CreateInstance(false);
        view->Advance(0.0f, 0);
        for (int i = 0; i < 20; ++i) view->Advance(1.0f / 60.0f, 0);
        middleware::uikit::Value rolls;
        view->GetVariable(&rolls, "rolls");
        return std::string(rolls.GetString());
    };
    SeedGameRandom(1234);
    // Copies taken after seeding and before playing; the comparisons below show which generator
    // the script's math.random moved.
    const GameRandom main = MainRandom;
    const GameRandom stage = StageRandom;
    const GameRandom kit = KitRandom;
    const std::string first = roll();
    // One digit from the first Advance and one from each of the 20 steps: 1 + 20 = 21.
    EXPECT_EQ(first.size(), 21u);
    EXPECT_EQ(MainRandom, main);
    EXPECT_EQ(StageRandom, stage);
    EXPECT_FALSE(KitRandom == kit);
    // Reseeding reseeds the kit's generator too: the same rolls again.
    SeedGameRandom(1234);
    EXPECT_EQ(roll(), first);
}

} // namespace
} // namespace application
