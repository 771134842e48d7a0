#include "app/ui/GFx_MovieData.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/ui/GFxLoader.h"

namespace application {
namespace {

using io_test::FakeFile;

class TestMovie final : public GFxMovieDef {};

// Loads a script file through the movie loader with a movie creator that
// records what it was asked for.
class GFx_MovieDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetGFxLoader().SetMovieCreator([this](const std::string& path, unsigned flags) {
            m_RequestedPath = path;
            m_RequestedFlags = flags;
            return m_MakeMovie ? halde::HdRefCountablePtr<GFxMovieDef>(halde::MakeRefCounted<TestMovie>()) : nullptr;
        });
    }
    void TearDown() override { GetGFxLoader().SetMovieCreator(nullptr); }

    // readLimit bytes at most arrive, then reads return nothing.
    halde::HdRefCountablePtr<FileContentsBase> LoadScript(const std::string& path, const std::string& text,
                                                          std::int32_t readLimit = INT32_MAX)
    {
        FakeFile file(path, {text.begin(), text.end()}, static_cast<std::int64_t>(text.size()));
        file.m_ReadLimit = readLimit;
        GFx_MovieData::Loader loader;
        return loader.Load(file);
    }

    bool m_MakeMovie = true;
    std::string m_RequestedPath;
    unsigned m_RequestedFlags = 0;
};

TEST_F(GFx_MovieDataTest, ScriptPathNamesTheMovieBesideIt)
{
    const std::string script = "return {}";
    auto contents = LoadScript("ui/title.lua", script);
    ASSERT_TRUE(contents);
    auto* movie = static_cast<GFx_MovieData*>(contents.Get());
    EXPECT_NE(movie->GetMovie(), nullptr);
    EXPECT_EQ(movie->GetScriptText(), script);
    EXPECT_EQ(m_RequestedPath, "ui/title.gfx");
    EXPECT_EQ(m_RequestedFlags, 0x62u);
}

TEST_F(GFx_MovieDataTest, LoadFailsWithoutAWholeScriptALuaPathOrAMovie)
{
    EXPECT_FALSE(LoadScript("ui/title.lua", "abc", 0)) << "short read";
    EXPECT_FALSE(LoadScript("ui/title.txt", "abc")) << "no .lua in the path";
    m_MakeMovie = false;
    EXPECT_FALSE(LoadScript("ui/title.lua", "abc")) << "no movie";
}

TEST(GFx_MovieDataPathTest, FirstLuaAndEverythingAfterItBecomeGfx)
{
    EXPECT_EQ(GFx_MovieData::ToMoviePath("a.lua"), "a.gfx");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/x.lua.bak"), "ui/x.gfx");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/a.luab/c.lua"), "ui/a.gfx");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/a.gfx"), "");
}

TEST(GFx_MovieDataPathTest, LoaderWithoutAUiKitMakesNoMovie)
{
    EXPECT_FALSE(GetGFxLoader().CreateMovie("ui/a.gfx", GFx_MovieData::kLoadFlags));
}

} // namespace
} // namespace application
