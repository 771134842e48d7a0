/*
 * Follows font movies from a script's load request, through the I/O queue and the calls posted to
 * the game thread, into the font library that the process loader hands to movies. A load request
 * only queues a job, and its result stays pending until a script call installs it. An install
 * takes up the pending fonts together, and the dispose calls take installed ones out again. The
 * installer, loader, job queue and renderer are shared by the whole process, so the fixture drains
 * and resets them around each test.
 */
#include "app/ui/GFX_FontInstaller.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/IOJobQueue.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/ui/GFxLoader.h"
#include "middleware/uikit/FontLib.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A font movie that declares one font of the given name.
std::vector<std::uint8_t> FontMovie(const std::string& fontName)
{
    // The name is pasted in as a bare table key, so it must be a plain identifier: "Sans" gives
    // fonts = {Sans = {file = 'sans.ttf'}}. Movies built here differ only in that key.
    return Bytes("return movie{width = 8, height = 8, root = sprite{}, fonts = {" + fontName +
                 " = {file = 'sans.ttf'}}}");
}

// The process loader reads the fake files; the GFX library of a script host
// drives the installer. I/O jobs run on this thread when the test says so,
// and their results (posted to the game thread) are taken with them.
class GFX_FontInstallerTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GFX_FontInstallerTest()
    {
        RegisterGfxLibrary(Main());
        GetGFxLoader().SetFileOpener(m_Opener);
        m_Opener->AddFile("font/sans.gfx", FontMovie("Sans"));
        m_Opener->AddFile("font/serif.gfx", FontMovie("Serif"));
        // A file that opens and runs but yields a number instead of a movie, for the failing load.
        m_Opener->AddFile("font/broken.gfx", Bytes("return 1"));
        // Jobs queued before the test body are run first and the installer is reset after them, so
        // their results cannot change what the test counts.
        CompleteLoads();
        Installer().ResetForTesting();
    }
    ~GFX_FontInstallerTest() override
    {
        // Jobs still queued run while the fake files are in place. The opener is taken away last,
        // since the loader outlives this fixture.
        CompleteLoads();
        Installer().ResetForTesting();
        GetGFxLoader().SetFileOpener(nullptr);
    }

    static GFX_FontInstaller& Installer() { return GFX_FontInstaller::GetInstance(); }
    static void CompleteLoads()
    {
        halde::HdThread caller;
        IOJobQueue& queue = IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
        // Jobs post their results as renderer calls, so these run after the queue is empty. A job
        // that one of these calls queues waits for the next CompleteLoads.
        Renderer::GetInstance().RunQueuedCalls();
    }
    // The font library the loader hands to the movies it loads.
    static halde::HdRefCountablePtr<uikit::FontLib> LoaderFontLib() { return GetGFxLoader().GetState<uikit::FontLib>(); }

    halde::HdRefCountablePtr<io_test::FakeOpener> m_Opener = halde::MakeRefCounted<io_test::FakeOpener>();
};

TEST_F(GFX_FontInstallerTest, TwoRequestsStartOneLoadAndInstallLendsTheFontsToTheLoadersLibrary)
{
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "true");
    const int queued = IOJobQueue::GetInstance().GetQueuedCount();
    // The second request finds the path already pending and adds no job, so the count grows by
    // one, not two.
    RunLua("GFX.FontLoad('font/sans.gfx') GFX.FontLoad('font/sans.gfx')");
    EXPECT_EQ(IOJobQueue::GetInstance().GetQueuedCount(), queued + 1);
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "false");
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/sans.gfx')"), "false");

    CompleteLoads();
    EXPECT_EQ(m_Opener->GetOpenCount("font/sans.gfx"), 1);
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "true");
    EXPECT_EQ(RunLua("return GFX.FontIsReady('font/sans.gfx')"), "true");
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/sans.gfx')"), "true");
    // Loaded is not installed: no movie finds the font yet.
    EXPECT_FALSE(LoaderFontLib()->FindFont("Sans"));

    RunLua("GFX.SetTextDrawFont('font/sans.gfx')");
    const auto movie = Installer().FindInstalledFont("font/sans.gfx");
    ASSERT_TRUE(movie);
    EXPECT_EQ(LoaderFontLib(), Installer().GetFontLib());
    // The library answers a font name with the movie that declares it, the same object the
    // installer keeps under the path.
    EXPECT_EQ(LoaderFontLib()->FindFont("Sans"), movie);
    // Installed fonts have left the pending ones: loading the path again
    // starts a new load.
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/sans.gfx')"), "false");
    RunLua("GFX.FontLoad('font/sans.gfx')");
    // CompleteLoads emptied the queue above, so the single new job equals queued + 1 only because
    // queued was 0 after the constructor's drain.
    EXPECT_EQ(IOJobQueue::GetInstance().GetQueuedCount(), queued + 1);
}

TEST_F(GFX_FontInstallerTest, AFailedLoadKeepsFontIsReadyFalseUntilTheNextInstall)
{
    // Two ways to fail: a file whose contents are no movie, and a path the opener does not have.
    for (const char* path : {"font/broken.gfx", "font/missing.gfx"}) {
        SCOPED_TRACE(path);
        RunLua(std::string("GFX.FontLoad('font/sans.gfx') GFX.FontLoad('") + path + "')");
        CompleteLoads();
        // The failed path stays pending without a movie, which holds back the answer for all
        // fonts, while sans.gfx asked for by path is ready.
        EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "false");
        EXPECT_EQ(RunLua(std::string("return GFX.FontIsLoaded('") + path + "')"), "false");
        EXPECT_EQ(RunLua("return GFX.FontIsReady('font/sans.gfx')"), "true");

        RunLua("GFX.SetTextDrawFont('font/sans.gfx')");
        // The install empties the pending fonts, the failed one included, so nothing is left to
        // wait for.
        EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "true");
        // Installed without a definition; only the loaded movie lends fonts.
        EXPECT_TRUE(Installer().IsInstalled(path));
        EXPECT_FALSE(Installer().FindInstalledFont(path));
        EXPECT_EQ(LoaderFontLib()->GetFontCount(), 1u);
        // Without this the second path would start with sans.gfx already installed from the first
        // pass.
        Installer().ResetForTesting();
    }
}

TEST_F(GFX_FontInstallerTest, DisposeAllSwapsInANewLibraryAndKeepsPendingFonts)
{
    RunLua("GFX.FontLoad('font/sans.gfx')");
    CompleteLoads();
    // Leaves one font installed and one still loading, so the disposal below meets both kinds.
    RunLua("GFX.SetTextDrawFont('font/sans.gfx') GFX.FontLoad('font/serif.gfx')");
    // This reference keeps the replaced library alive, so that it can still be searched after the
    // swap.
    const auto oldLib = LoaderFontLib();

    RunLua("GFX.FontDisposeAll()");
    EXPECT_FALSE(Installer().IsInstalled("font/sans.gfx"));
    EXPECT_NE(LoaderFontLib(), oldLib);
    EXPECT_EQ(LoaderFontLib(), Installer().GetFontLib());
    EXPECT_EQ(LoaderFontLib()->GetFontCount(), 0u);
    // The old library no longer holds the disposed movie.
    EXPECT_FALSE(oldLib->FindFont("Sans"));

    // The font still pending arrives and the next install adds it to the new
    // library.
    CompleteLoads();
    RunLua("GFX.SetTextDrawFont('font/serif.gfx')");
    EXPECT_TRUE(Installer().IsInstalled("font/serif.gfx"));
    EXPECT_TRUE(LoaderFontLib()->FindFont("Serif"));
}

TEST_F(GFX_FontInstallerTest, AnInstalledFontStaysWhenItsPathIsInstalledAgain)
{
    RunLua("GFX.FontLoad('font/sans.gfx')");
    CompleteLoads();
    RunLua("GFX.SetTextDrawFont('font/sans.gfx')");
    const auto first = Installer().FindInstalledFont("font/sans.gfx");

    // The path is no longer pending, so this loads a second movie. The install then keeps the
    // first one and the library still counts one font.
    RunLua("GFX.FontLoad('font/sans.gfx')");
    CompleteLoads();
    RunLua("GFX.SetTextDrawFont('font/sans.gfx')");
    EXPECT_EQ(Installer().FindInstalledFont("font/sans.gfx"), first);
    EXPECT_EQ(LoaderFontLib()->GetFontCount(), 1u);
    EXPECT_EQ(LoaderFontLib()->FindFont("Sans"), first);
}

TEST_F(GFX_FontInstallerTest, ALoadThatEndsAfterItsPathWasInstalledChangesNothing)
{
    // The install runs before any job has, so the path is recorded as installed with no movie.
    // When the load ends, its path is no longer pending and the result is dropped.
    RunLua("GFX.FontLoad('font/sans.gfx') GFX.SetTextDrawFont('font/sans.gfx')");
    CompleteLoads();
    EXPECT_TRUE(Installer().IsInstalled("font/sans.gfx"));
    EXPECT_FALSE(Installer().FindInstalledFont("font/sans.gfx"));
    EXPECT_TRUE(Installer().GetPendingFonts().empty());
    EXPECT_FALSE(LoaderFontLib()->FindFont("Sans"));
}

TEST_F(GFX_FontInstallerTest, DisposeTakesTheFontsOutOfTheLibrary)
{
    RunLua("GFX.FontLoad('font/sans.gfx') GFX.FontLoad('font/serif.gfx')");
    CompleteLoads();
    // Only sans.gfx is named, yet the pending serif.gfx is installed with it, as the last check
    // shows.
    RunLua("GFX.SetTextDrawFont('font/sans.gfx')");
    // Disposing a path that was never loaded has no effect on the others.
    RunLua("GFX.FontDispose('font/sans.gfx') GFX.FontDispose('font/unknown.gfx')");
    EXPECT_FALSE(Installer().IsInstalled("font/sans.gfx"));
    EXPECT_FALSE(LoaderFontLib()->FindFont("Sans"));
    EXPECT_TRUE(LoaderFontLib()->FindFont("Serif"));
}

} // namespace
} // namespace application
