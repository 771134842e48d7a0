#include "app/ui/GFX_ImageManagement.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/IOJobQueue.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/ui/GFX_ImageLoader.h"
#include "app/ui/GFX_URLBuilder.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/GImageInfoNamedRt.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A movie that exports "portrait" as a bitmap of the given url.
std::string PortraitMovie(const std::string& url)
{
    return "return movie{width = 8, height = 8, root = sprite{}, exports = {portrait = bitmap{url = '" + url +
           "', w = 8, h = 8}}}";
}

// The process loader reads the fake files; the script host's main state has
// the GFX library. I/O jobs run on this thread when the test says so, and
// their results (posted to the game thread) are taken with them.
class GFX_ImageManagementTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GFX_ImageManagementTest()
    {
        RegisterGfxLibrary(Main());
        GetGFxLoader().SetFileOpener(m_Opener);
        m_Opener->AddFile("ui/online_icons.gfx", Bytes(PortraitMovie("rt://nothing")));
        m_Opener->AddFile("ui/faces.gfx", Bytes(PortraitMovie("rt://select_dot_01")));
        m_Opener->AddFile("ui/extra.gfx", Bytes(PortraitMovie("rt://nothing")));
        m_Opener->AddFile("ui/zfaces.gfx", Bytes(PortraitMovie("rt://select_dot_01")));
        m_Opener->AddFile("ui/\xC3\xA9tat.gfx", Bytes(PortraitMovie("rt://nothing")));
        m_Opener->AddFile("ui/loop.gfx", Bytes(PortraitMovie("img://portrait")));
        m_Opener->AddFile("ui/broken.gfx", Bytes("return 1"));
    }
    ~GFX_ImageManagementTest() override
    {
        CompleteLoads();
        GFX_ImageManagement::GetInstance().ResetForTesting();
        GetGFxLoader().SetFileOpener(nullptr);
    }

    static void CompleteLoads()
    {
        halde::HdThread caller;
        IOJobQueue& queue = IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
        Renderer::GetInstance().RunQueuedCalls();
    }

    static halde::HdRefCountablePtr<uikit::ImageInfo> LoadImage(const char* url)
    {
        return GetGFxLoader().GetState<uikit::ImageLoader>()->LoadImage(url);
    }

    halde::HdRefCountablePtr<io_test::FakeOpener> m_Opener = halde::MakeRefCounted<io_test::FakeOpener>();
};

TEST_F(GFX_ImageManagementTest, ScriptsLoadEachPathOnceAndAFailedLoadCanBeAskedAgain)
{
    // The script host queued its own loads at boot.
    IOJobQueue& queue = IOJobQueue::GetInstance();
    const int queued = queue.GetQueuedCount();
    RunLua("GFX.ImageResourceLoad('ui/faces.gfx')");
    RunLua("GFX.ImageResourceLoad('ui/faces.gfx')");
    EXPECT_EQ(queue.GetQueuedCount(), queued + 1);
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/faces.gfx')"), "false");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady()"), "false");
    CompleteLoads();
    EXPECT_EQ(m_Opener->GetOpenCount("ui/faces.gfx"), 1);
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/faces.gfx')"), "true");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady()"), "true");

    // A bad movie leaves no entry: everything known is ready, and a new
    // request loads again.
    RunLua("GFX.ImageResourceLoad('ui/broken.gfx')");
    CompleteLoads();
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/broken.gfx')"), "false");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady()"), "true");
    EXPECT_EQ(GFX_ImageManagement::GetInstance().GetMovies().count("ui/broken.gfx"), 0u);
    RunLua("GFX.ImageResourceLoad('ui/broken.gfx')");
    EXPECT_EQ(queue.GetQueuedCount(), 1);
}

TEST_F(GFX_ImageManagementTest, ACancelledLoadLeavesNoPendingPath)
{
    RunLua("GFX.ImageResourceLoad('ui/faces.gfx')");
    IOJobQueue::GetInstance().CancelAll();
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady()"), "true");
    CompleteLoads();
    RunLua("GFX.ImageResourceLoad('ui/faces.gfx')");
    CompleteLoads();
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/faces.gfx')"), "true");
}

TEST_F(GFX_ImageManagementTest, UnloadingAllKeepsTheResidentMovieAndAnUnloadedPendingResultIsDropped)
{
    RunLua("GFX.ImageResourceLoad('ui/online_icons.gfx')");
    RunLua("GFX.ImageResourceLoad('ui/faces.gfx')");
    CompleteLoads();
    RunLua("GFX.ImageResourceLoad('ui/extra.gfx')");
    RunLua("GFX.ImageResourceUnLoad()");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/online_icons.gfx')"), "true");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('ui/faces.gfx')"), "false");
    // The pending load of ui/extra.gfx finishes after its path was dropped.
    CompleteLoads();
    EXPECT_EQ(GFX_ImageManagement::GetInstance().GetMovies().size(), 1u);

    // Unloaded by path, the resident movie goes too.
    RunLua("GFX.ImageResourceUnLoad('ui/online_icons.gfx')");
    EXPECT_TRUE(GFX_ImageManagement::GetInstance().GetMovies().empty());
}

TEST_F(GFX_ImageManagementTest, ImagesComeFromTheFirstMovieInPathOrderWhateverTheScheme)
{
    // The portrait of ui/\xC3\xA9tat.gfx has no image. ui/zfaces.gfx, loaded
    // later, sorts before it in unsigned byte order and shows the live
    // picture "select_dot_01".
    GFX_ImageManagement& images = GFX_ImageManagement::GetInstance();
    images.Load("ui/\xC3\xA9tat.gfx");
    CompleteLoads();
    EXPECT_EQ(LoadImage("img://portrait"), nullptr);
    images.Load("ui/zfaces.gfx");
    CompleteLoads();
    EXPECT_NE(dynamic_cast<GImageInfoNamedRt*>(LoadImage("img://portrait").Get()), nullptr);
    EXPECT_NE(dynamic_cast<GImageInfoNamedRt*>(LoadImage("other://portrait").Get()), nullptr);
    EXPECT_EQ(LoadImage("portrait"), nullptr);
    EXPECT_EQ(LoadImage("img:/portrait"), nullptr);
    // Names no movie exports: the live pictures' table, else nothing.
    EXPECT_NE(dynamic_cast<GImageInfoNamedRt*>(LoadImage("a://customize_dot").Get()), nullptr);
    EXPECT_EQ(LoadImage("a://unknown"), nullptr);
}

TEST_F(GFX_ImageManagementTest, AnExportThatAsksForItselfFindsNothing)
{
    GFX_ImageManagement::GetInstance().Load("ui/loop.gfx");
    CompleteLoads();
    EXPECT_EQ(LoadImage("img://portrait"), nullptr);
}

TEST_F(GFX_ImageManagementTest, ImportsAreRedirectedToTheLanguageFolder)
{
    m_Opener->AddFile("ui/menu.gfx",
                      Bytes("return movie{width = 8, height = 8, root = sprite{},"
                            " imports = {{file = 'parts/banner_top.gfx', names = {'portrait'}}}}"));
    m_Opener->AddFile("ui/img_banner_fr/banner_top.gfx", Bytes(PortraitMovie("rt://nothing")));
    GFX_URLBuilderValues values;
    values.m_Language = 4;
    GFX_URLBuilder::SetValues(values);
    EXPECT_NE(GetGFxLoader().CreateMovie("ui/menu.gfx", GFX_ImageManagement::kLoadFlags), nullptr);
    EXPECT_EQ(m_Opener->GetOpenCount("ui/img_banner_fr/banner_top.gfx"), 1);
    EXPECT_EQ(m_Opener->GetOpenCount("ui/parts/banner_top.gfx"), 0);
    GFX_URLBuilder::SetValues({});
}

} // namespace
} // namespace application
