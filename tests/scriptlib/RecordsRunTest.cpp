// The bundled game's records on a virtual keyboard: the mode select's
// records entry opens the records movie over the title, whose reads of the
// movie library `game` (play time, the online profile) come back through
// its node script; confirm and cancel both return to the mode select. The
// profile comes from the program's match layer, installed as start-up
// installs it: outside a room its own record (blank signed out, the
// account's name signed in), in a room of the hub the host's.
#include <SDL.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/onlinebase/OnlineMatching.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/KeyboardRun.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;

class RecordsRunTest : public ::testing::Test {
protected:
    // The program's layer answers the game, as start-up installs it.
    RecordsRunTest() { InstallOnlineMatching(&OnlineMatchingImpl::GetInstance()); }
    ~RecordsRunTest() override { InstallOnlineMatching(nullptr); }

    // Boots the game to the mode select.
    void BootToTheModeSelect()
    {
        ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
        ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 800)) << ScriptLog();
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.title_scene.IsRunning() and TARN.FadeIsEnd(true)"); },
                              120));
        Tap(SDL_SCANCODE_RETURN);
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60)) << ScriptLog();
        m_Harness.StepFrames(5);
    }

    void Tap(SDL_Scancode scancode) { tarn_test::TapKey(m_Harness, scancode); }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        return tarn_test::StepUntil(m_Harness, condition, frames);
    }
    static bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }
    std::string ScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GFx") != std::string::npos) text += line;
        }
        return text;
    }

    // From the mode select with its cursor on the first entry: down to the
    // records (the third entry), confirm, and wait for the movie's report.
    void OpenRecords()
    {
        Tap(SDL_SCANCODE_DOWN);
        Tap(SDL_SCANCODE_DOWN);
        Tap(SDL_SCANCODE_RETURN);
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_scene.IsRunning()"); }, 120)) << ScriptLog();
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_control.shown == true"); }, 60)) << ScriptLog();
        EXPECT_FALSE(Ask("SceneConfig.mode_select_scene.IsRunning()"));
    }
    // The records leave for the mode select again.
    void ExpectBackInTheModeSelect()
    {
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 120)) << ScriptLog();
        EXPECT_FALSE(Ask("SceneConfig.records_scene.IsRunning()"));
        EXPECT_TRUE(Ask("TARN.IsSceneMode('main')"));
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    tarn_test::KeyboardFocus m_Focus;
};

TEST_F(RecordsRunTest, TheRecordsShowTheProgressAndTheOwnProfileAndReturnOnConfirmOrCancel)
{
    BootToTheModeSelect();
    ASSERT_EQ(&GetOnlineMatching(), &OnlineMatchingImpl::GetInstance());

    OpenRecords();
    // A fresh player: minutes of play at most, and the match layer's own
    // record outside any room (no name, level 1).
    EXPECT_TRUE(Ask("SceneConfig.records_control.play_time:match('^   0:0%d:%d%d$') ~= nil")) << ScriptLog();
    EXPECT_TRUE(Ask("SceneConfig.records_control.player == '     '"));
    EXPECT_TRUE(Ask("SceneConfig.records_control.level == 1"));
    EXPECT_TRUE(m_Log.Contains("ProgressPlayTime(   0:0")) << "the member logged the time it gave";
    m_Harness.StepFrames(5);
    Tap(SDL_SCANCODE_ESCAPE);
    ExpectBackInTheModeSelect();

    // The cursor stayed on the records: confirm opens them again, and a
    // confirm leaves them too.
    m_Harness.StepFrames(5);
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_scene.IsRunning()"); }, 120)) << ScriptLog();
    m_Harness.StepFrames(5);
    Tap(SDL_SCANCODE_RETURN);
    ExpectBackInTheModeSelect();

    EXPECT_TRUE(m_Log.Contains("lua:mode select: records")) << ScriptLog();
    EXPECT_FALSE(m_Log.Contains("> GFx: Error")) << ScriptLog();
    EXPECT_FALSE(m_Log.Contains("GfxNode: no movie")) << ScriptLog();
}

// In a room of the hub the records show member 0, the room's host, as the
// room's records hold it: its name and the level of its points (30,000
// reach level 2, shown as 3).
TEST_F(RecordsRunTest, InARoomTheRecordsShowTheHostsNameAndLevel)
{
    tarn_test::HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_LocalIndex = 1;
    options.m_Names = {"Host Rin", "Guest Kai"};
    tarn_test::HubFixtureRoom room(options);
    room.Record(0).m_Points = 30000;
    room.Record(1).m_Points = 10000;
    room.EnterLayer();
    ScopedOnlineMatching inRoom(room.Layer());
    ASSERT_TRUE(IsInOnlineRoom());

    BootToTheModeSelect();
    OpenRecords();
    EXPECT_TRUE(Ask("SceneConfig.records_control.player == 'Host Rin'")) << ScriptLog();
    EXPECT_TRUE(Ask("SceneConfig.records_control.level == 3")) << ScriptLog();
    EXPECT_TRUE(m_Log.Contains("ProgressPlayTime(")) << ScriptLog();
}

// Signed in to the lobby service, and in no room: the records show the
// account's name. The account is the program's kind, on a client that is
// logged on and stepped by the frames as start-up joins it.
TEST_F(RecordsRunTest, SignedInTheRecordsShowTheAccountsName)
{
    middleware::client::ClientHub hub;
    const std::uint64_t id = middleware::client::MakeUserId(510);
    middleware::client::Client client(hub.CreateTransport(id, "Rin"));
    hub.SetLoggedOn(id, true);
    client.Init();
    OnlinePlayStatistics statistics;
    OnlinePlayAccountImpl account(client, statistics, true);
    OnlineMatchingImpl::Wiring wiring;
    wiring.m_Client = &client;
    wiring.m_Account = &account;
    OnlineMatchingImpl layer(wiring);
    ScopedOnlineMatching signedIn(layer);
    ASSERT_FALSE(IsInOnlineRoom());

    BootToTheModeSelect();
    OpenRecords();
    EXPECT_TRUE(Ask("SceneConfig.records_control.player == 'Rin'")) << ScriptLog();
    EXPECT_TRUE(Ask("SceneConfig.records_control.level == 1")) << ScriptLog();
}

} // namespace
} // namespace application
