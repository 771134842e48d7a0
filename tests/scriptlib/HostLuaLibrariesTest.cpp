/*
 * Runs short Lua chunks against the GFX, Wwise and Video tables and checks what arrives at the
 * native objects behind them. The fixture registers the three tables in the main Lua state; each
 * test then drives them with RunLua and compares the returned text, the recorded sound calls, the
 * log or the singletons' state. A font load goes through the I/O job queue, so its outcome can be
 * checked after RunQueuedIoJobs and not before. The font installer and the text drawer are shared
 * by the whole process, which is why the fixture clears them around the tests.
 */
#include "app/scriptlib/HostLuaLibraries.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SoundCallRecorder.h"
#include "TarnTestSupport.h"
#include "app/io/IOJobQueue.h"
#include "app/save/CoinIndicator.h"
#include "app/scriptlib/TarnLibrary.h"
#include "app/sound/WwiseGameObject.h"
#include "app/ui/GFX_FontInstaller.h"
#include "app/ui/GFX_TextDrawer.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/ui/GFxLoader.h"
#include "middleware/sound/SoundEngine.h"
#include "middleware/sound/SoundEngineBackend.h"

namespace application {
namespace {

using testing::ElementsAre;
namespace sound = middleware::sound;
using tarn_test::SoundCallRecorder;

// The recorder is installed before the host makes its sound object.
struct SoundCallRecorderHolder {
    SoundCallRecorder m_Sound;
};

// Base classes are constructed in the order written here, so the recorder exists before
// MainStateFixture starts. A plain member of this class would come too late, after both bases.
class HostLuaLibrariesTest : public ::testing::Test,
                             protected SoundCallRecorderHolder,
                             protected tarn_test::MainStateFixture {
protected:
    HostLuaLibrariesTest()
    {
        RegisterGfxLibrary(Main());
        RegisterWwiseLibrary(Main());
        RegisterVideoLibrary(Main());
        GFX_FontInstaller::GetInstance().ResetForTesting();
        // Runs whatever an earlier test left in the queue, so that the queue counts and pending
        // fonts of this test start from its own loads.
        tarn_test::RunQueuedIoJobs();
    }
    ~HostLuaLibrariesTest() override
    {
        // The jobs run while the installer still holds its fonts; the reset follows. This body
        // finishes before the base classes, and with them the Lua state, are torn down.
        tarn_test::RunQueuedIoJobs();
        GFX_FontInstaller::GetInstance().ResetForTesting();
        GFX_TextDrawer::GetInstance().SetDrawTextManager(nullptr);
    }
};

// The figures fit a factor of 0.43: 10 becomes 4.3, and 1 would become 0.43 but is raised to 1.
// Zero is not raised and stays 0.
TEST_F(HostLuaLibrariesTest, SetRTPCScalesItsValueAndRaisesSmallOnesToOne)
{
    RunLua("Wwise.SetRTPC('volume', 1)");
    RunLua("Wwise.SetRTPC('volume', 10)");
    RunLua("Wwise.SetRTPC('volume', 0)");
    // Text that is no number reads as 0, while '10' in the next call converts and gives the same
    // 4.3 as the number.
    RunLua("Wwise.SetRTPC('volume', 'abc')");
    RunLua("Wwise.SetRTPC('volume', '10')");
    EXPECT_THAT(m_Sound.TakeCalls(), ElementsAre("SetRTPCValue volume 1", "SetRTPCValue volume 4.3",
                                                 "SetRTPCValue volume 0", "SetRTPCValue volume 0",
                                                 "SetRTPCValue volume 4.3"));
}

TEST_F(HostLuaLibrariesTest, WwiseReachesTheSystemSoundObjectAndTheEngine)
{
    RunLua("Wwise.Switch('music', 'part_b')");
    RunLua("Wwise.PostEvent('bgm_start')");
    RunLua("Wwise.SetState('scene', 'menu')");
    RunLua("Wwise.ResetRTPC('volume')");
    // A table in place of the name is ignored without a call: the list below ends with the reset
    // of 'volume'.
    RunLua("Wwise.ResetRTPC({})");
    EXPECT_THAT(m_Sound.TakeCalls(), ElementsAre("SetSwitch music part_b", "PostEvent bgm_start",
                                                 "SetState scene menu", "ResetRTPCValue volume"));
    // PostEvent, unlike ResetRTPC, raises Lua's argument error. No sound call escapes before the
    // error, since the next recorded list begins with PlayBgm's switch.
    EXPECT_EQ(RunLua("Wwise.PostEvent({})"), "error: test:1: bad argument #1 to 'PostEvent' (string expected, got table)");
    // The order matters here: the switch is set first, then the running music is stopped and
    // started again, so that it starts with the new part.
    PlayBgm("part_a");
    EXPECT_THAT(m_Sound.TakeCalls(), ElementsAre("SetSwitch music part_a", "PostEvent bgm_stop", "PostEvent bgm_start"));
}

TEST_F(HostLuaLibrariesTest, FontLoadQueuesEachPathOnce)
{
    // Without a path the question covers the pending fonts, and with none pending the answer is
    // true.
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "true");
    // The queue is shared, so the test compares with the count before the loads instead of
    // expecting an absolute number.
    const std::int32_t queuedBefore = IOJobQueue::GetInstance().GetQueuedCount();
    RunLua("GFX.FontLoad('font/menu.gfx') GFX.FontLoad('font/menu.gfx')");
    EXPECT_EQ(IOJobQueue::GetInstance().GetQueuedCount(), queuedBefore + 1);
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "false");
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/menu.gfx')"), "false");

    // The job runs; there is no such file, so the font stays without a
    // movie and not ready until it is installed.
    tarn_test::RunQueuedIoJobs();
    EXPECT_EQ(RunLua("return GFX.FontIsReady('font/menu.gfx')"), "false");
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/menu.gfx')"), "false");

    // Installing takes the font off the pending list even though its movie never loaded, which
    // makes the general FontIsReady true again.
    RunLua("GFX.SetTextDrawFont('font/menu.gfx')");
    EXPECT_TRUE(GFX_FontInstaller::GetInstance().IsInstalled("font/menu.gfx"));
    EXPECT_EQ(RunLua("return GFX.FontIsReady()"), "true");
    // Installed fonts have left the queue: loading the path queues it again.
    EXPECT_EQ(RunLua("return GFX.FontIsLoaded('font/menu.gfx')"), "false");
    RunLua("GFX.FontLoad('font/menu.gfx')");
    EXPECT_EQ(GFX_FontInstaller::GetInstance().GetPendingFonts().size(), 1u);
}

TEST_F(HostLuaLibrariesTest, AFontPathOutsideTheDataFolderIsRefusedByTheLoadersOpener)
{
    // The path climbs twice: "font/.." is back at the data folder and the second ".." leaves it.
    // The opener refuses it for the component itself and logs the refusal when the queued job
    // tries to open the file.
    GFxLoader& loader = GetGFxLoader();
    loader.SetFileOpener(GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityUiLoader));
    // The UI kit opens a movie's file through the loader's opener.
    RunLua("GFX.FontLoad('font/../../outside.gfx')");
    tarn_test::RunQueuedIoJobs();
    EXPECT_TRUE(m_Log.Contains("refused (\"..\" component): font/../../outside.gfx"));
    EXPECT_TRUE(m_Log.Contains("> GFx: bad movie font/../../outside.gfx: file: cannot be opened"));
    // The load fails as a missing file's does.
    EXPECT_EQ(RunLua("return GFX.FontIsReady('font/../../outside.gfx')"), "false");
    // The loader is shared, so the opener is taken off again for the tests that follow.
    loader.SetFileOpener(nullptr);
}

TEST_F(HostLuaLibrariesTest, SetTextDrawFontGivesTheDrawerTheDefaultFormat)
{
    RunLua("GFX.SetTextDrawFont({})");
    // Clearing the flags first proves that the 0x02 checked at the end was set by the following
    // call.
    CoinIndicator::GetInstance().SetDisplayFlags(0);
    // A font name that was never loaded still creates the manager and its default format.
    RunLua("GFX.SetTextDrawFont('not installed')");
    const middleware::uikit::DrawTextManager* manager = GFX_TextDrawer::GetInstance().GetDrawTextManager();
    ASSERT_NE(manager, nullptr);
    const middleware::uikit::TextParams& params = manager->GetDefaultTextParams();
    EXPECT_EQ(params.m_FontName, "$SystemMenuFont");
    EXPECT_EQ(params.m_Color, 0xFFFFFFFFu);
    EXPECT_EQ(params.m_FontSize, 20.0f);
    EXPECT_EQ(CoinIndicator::GetInstance().GetDisplayFlags(), 0x02);
}

// A missing argument is not treated alike by the functions: FontLoad raises the library's own
// message, ImageResourceUnLoad returns quietly, and ImageResourceIsReady answers true.
TEST_F(HostLuaLibrariesTest, RequiredStringsRaiseTheLibrarysErrors)
{
    EXPECT_EQ(RunLua("GFX.FontLoad()"), "error: test:1: GFX.FontLoad need string parameter.");
    EXPECT_EQ(RunLua("GFX.FontLoad({})"), "error: test:1: GFX.FontLoad need string parameter.");
    EXPECT_EQ(RunLua("GFX.ImageResourceLoad(nil)"), "error: test:1: GFX.ImageResourceLoad need string parameter.");
    EXPECT_EQ(RunLua("GFX.ImageResourceUnLoad({})"),
              "error: test:1: bad argument #1 to 'ImageResourceUnLoad' (string expected, got table)");
    EXPECT_EQ(RunLua("GFX.ImageResourceUnLoad()"), "nil");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady()"), "true");
    EXPECT_EQ(RunLua("return GFX.ImageResourceIsReady('title')"), "false");
    EXPECT_EQ(RunLua("return GFX.IsAnyMovieTerminated()"), "false");
}

// No player is created here, so the commands must do nothing, and IsEnd answers true so that a
// script waiting for the end of the video does not wait forever.
TEST_F(HostLuaLibrariesTest, VideoWithoutAPlayerAnswersNoneAndDoesNothing)
{
    RunLua("Video.SetName('opening') Video.Play() Video.Pause() Video.Mute()");
    EXPECT_EQ(RunLua("return Video.IsEnd()"), "true");
    EXPECT_EQ(RunLua("return Video.IsReady()"), "false");
    EXPECT_EQ(RunLua("return Video.IsGood()"), "false");
}

TEST_F(HostLuaLibrariesTest, LuaDoNothingReturnsNothing)
{
    const LuaLibraryEntries entries = {{"Quiet", &LuaDoNothing}, {"Silent", &LuaDoNothing}};
    RegisterLuaLibrary(Main(), "Stub", entries);
    // Registration must leave the Lua stack as empty as it found it.
    EXPECT_EQ(lua_gettop(Main().GetState()), 0);
    // select('#') counts the results, which tells no result at all from a single nil.
    EXPECT_EQ(RunLua("return select('#', Stub.Quiet(1, 2, 3))"), "0");
    EXPECT_EQ(RunLua("return select('#', Stub.Silent())"), "0");
}

} // namespace
} // namespace application
