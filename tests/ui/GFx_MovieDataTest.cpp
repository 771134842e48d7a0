#include "app/ui/GFx_MovieData.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/ui/GFxLoader.h"

namespace application {
namespace {

using io_test::FakeFile;

// The UI kit loader's file opener in these tests: it records the paths asked
// for and gives a small movie, or a file that is not valid.
class RecordingOpener final : public GFxFileOpener {
public:
    halde::HdRefCountablePtr<GFile> OpenFile(const std::string& path) override
    {
        m_RequestedPaths.push_back(path);
        // Without a movie the file is empty, which describes nothing.
        const std::string movie = m_FlgHasMovie ? "return movie{width = 8, height = 8, root = sprite{}}" : "";
        auto file = halde::MakeRefCounted<FakeFile>(path, std::vector<std::uint8_t>(movie.begin(), movie.end()),
                                                    static_cast<std::int64_t>(movie.size()));
        return file;
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

    bool m_FlgHasMovie = true;
    std::vector<std::string> m_RequestedPaths;
};

// Loads a script file through the movie loader, whose movie comes through
// the UI kit loader's file opener.
class GFx_MovieDataTest : public ::testing::Test {
protected:
    void SetUp() override { GetGFxLoader().SetFileOpener(m_Opener); }
    void TearDown() override { GetGFxLoader().SetFileOpener(nullptr); }

    // readLimit bytes at most arrive, then reads return nothing.
    halde::HdRefCountablePtr<FileContentsBase> LoadScript(const std::string& path, const std::string& text,
                                                          std::int32_t readLimit = INT32_MAX)
    {
        FakeFile file(path, {text.begin(), text.end()}, static_cast<std::int64_t>(text.size()));
        file.m_ReadLimit = readLimit;
        GFx_MovieData::Loader loader;
        return loader.Load(file);
    }

    halde::HdRefCountablePtr<RecordingOpener> m_Opener = halde::MakeRefCounted<RecordingOpener>();
};

TEST_F(GFx_MovieDataTest, ScriptPathNamesTheMovieBesideIt)
{
    const std::string script = "return {}";
    auto contents = LoadScript("ui/title.lua", script);
    ASSERT_TRUE(contents);
    auto* movie = static_cast<GFx_MovieData*>(contents.Get());
    ASSERT_NE(movie->GetMovie(), nullptr);
    EXPECT_EQ(movie->GetScriptText(), script);
    EXPECT_EQ(m_Opener->m_RequestedPaths, std::vector<std::string>{"ui/title.gfx"});
    EXPECT_EQ(movie->GetMovie()->GetLoadFlags(), 0x62u);
}

TEST_F(GFx_MovieDataTest, LoadFailsWithoutAWholeScriptALuaPathOrAMovie)
{
    EXPECT_FALSE(LoadScript("ui/title.lua", "abc", 0)) << "short read";
    EXPECT_FALSE(LoadScript("ui/title.txt", "abc")) << "no .lua in the path";
    m_Opener->m_FlgHasMovie = false;
    EXPECT_FALSE(LoadScript("ui/title.lua", "abc")) << "no movie";
}

TEST(GFx_MovieDataPathTest, OnlyTheFirstLuaBecomesGfx)
{
    EXPECT_EQ(GFx_MovieData::ToMoviePath("a.lua"), "a.gfx");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/menu/top.lua"), "ui/menu/top.gfx");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/x.lua.bak"), "ui/x.gfx.bak");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/a.luab/c.lua"), "ui/a.gfxb/c.lua");
    EXPECT_EQ(GFx_MovieData::ToMoviePath("ui/a.gfx"), "");
}

TEST(GFx_MovieDataPathTest, LoaderWithoutAFileOpenerMakesNoMovie)
{
    GetGFxLoader().SetFileOpener(nullptr);
    EXPECT_FALSE(GetGFxLoader().CreateMovie("ui/a.gfx", GFx_MovieData::kLoadFlags));
}

} // namespace
} // namespace application
