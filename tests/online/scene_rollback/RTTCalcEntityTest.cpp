// The round-trip display over a scripted session: its three texts, their
// places, the four conditions under which it draws them, the wait for the
// opponent and the reason a match ended.

#include "app/online/rollback/RTTCalcEntity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/online/rollback/RollbackSessionStatus.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/scene/RollbackLatencyDisplay.h"
#include "FakeDrawTextManager.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

class ScriptedSession final : public RollbackSessionStatus {
public:
    bool IsMatchClockRunning() const override { return m_FlgClockRuns; }
    std::string_view GetSceneName() const override { return m_Scene; }
    bool IsMainContextInMatch() const override { return m_FlgInMatch; }
    std::int32_t GetRoundTripMs() const override { return m_RoundTripMs; }
    std::int32_t GetRollbackFrames() const override { return m_RollbackFrames; }
    std::int32_t GetDisplayedDelay() const override { return m_Delay; }
    std::int32_t GetWaitingFrames() const override { return m_WaitingFrames; }
    std::string GetAbnormalEndText() const override { return m_EndText; }
    std::int64_t GetMsSinceEnd() const override { return m_MsSinceEnd; }

    bool m_FlgClockRuns = true;
    std::string m_Scene = "battle_scene";
    bool m_FlgInMatch = true;
    std::int32_t m_RoundTripMs = 120;
    std::int32_t m_RollbackFrames = 3;
    std::int32_t m_Delay = 4;
    std::int32_t m_WaitingFrames = 0;
    std::string m_EndText;
    std::int64_t m_MsSinceEnd = 0;
};

struct DrawnText {
    std::string m_Text;
    float m_X;
    float m_Y;
    float m_Size;
    bool operator==(const DrawnText&) const = default;
};

class RTTCalcEntityTest : public ::testing::Test {
protected:
    // The texts one update of the updater queued.
    std::vector<DrawnText> Update(FrameUpdater& updater)
    {
        const std::size_t before = m_Drawer.GetMade().size();
        updater.Update(nullptr);
        std::vector<DrawnText> drawn;
        for (std::size_t i = before; i < m_Drawer.GetMade().size(); ++i) {
            const auto& text = *m_Drawer.GetMade()[i];
            drawn.push_back(
                {text.GetSource(), text.GetRect().m_Left, text.GetRect().m_Top, text.GetParams().m_FontSize});
        }
        return drawn;
    }

    ui_test::ProgramDrawerFake m_Drawer;
    tarn_test::FakeBattleProfileEnvironment m_Battle;
    ScriptedSession m_Session;
};

TEST_F(RTTCalcEntityTest, DrawsRoundTripRollbackFramesAndDelayInOneRow)
{
    RTTCalcEntity entity(m_Session);
    m_Session.m_Delay = -2;
    EXPECT_EQ(Update(entity), (std::vector<DrawnText>{{"120ms", 486.6667f, 144.0f, 16.0f},
                                                       {"RollbackFrames:3", 556.6667f, 144.0f, 16.0f},
                                                       {"Delay:0F", 733.3333f, 144.0f, 16.0f}}))
        << "a negative delay shows as 0";
    m_Session.m_RoundTripMs = -1;
    m_Session.m_RollbackFrames = 0;
    m_Session.m_Delay = 7;
    const std::vector<DrawnText> next = Update(entity);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0].m_Text, "-1ms") << "no measurement yet";
    EXPECT_EQ(next[1].m_Text, "RollbackFrames:0");
    EXPECT_EQ(next[2].m_Text, "Delay:7F");
}

// Each of the four conditions alone keeps the display empty: the match
// clock stopped, another scene synchronised, the round not in play (a
// fighter down, the port's round over), the main context out of its match.
TEST_F(RTTCalcEntityTest, DrawsNothingUnlessAllFourConditionsHold)
{
    struct Case {
        const char* m_Name;
        bool m_FlgClockRuns;
        const char* m_Scene;
        bool m_FlgFighterDead;
        bool m_FlgPortRoundOver;
        bool m_FlgInMatch;
        bool m_FlgDrawn;
    };
    const Case cases[] = {
        {"all hold", true, "battle_scene", false, false, true, true},
        {"clock stopped", false, "battle_scene", false, false, true, false},
        {"character select", true, "character_select_scene", false, false, true, false},
        {"no scene", true, "", false, false, true, false},
        {"fighter dead", true, "battle_scene", true, false, true, false},
        {"port round over", true, "battle_scene", false, true, true, false},
        {"out of match", true, "battle_scene", false, false, false, false},
    };
    RTTCalcEntity entity(m_Session);
    for (const Case& c : cases) {
        m_Session.m_FlgClockRuns = c.m_FlgClockRuns;
        m_Session.m_Scene = c.m_Scene;
        m_Battle.m_Dead = {false, c.m_FlgFighterDead};
        m_Battle.m_FlgPortRoundOver = c.m_FlgPortRoundOver;
        m_Session.m_FlgInMatch = c.m_FlgInMatch;
        EXPECT_EQ(entity.IsShown(), c.m_FlgDrawn) << c.m_Name;
        EXPECT_EQ(Update(entity).size(), c.m_FlgDrawn ? 3u : 0u) << c.m_Name;
    }
}

// Half a second without a synchronised frame, the player is told that the
// match waits for the opponent, with the seconds waited, below the row; a
// match that ended otherwise than agreed says why for five seconds, in any
// scene.
TEST_F(RTTCalcEntityTest, SaysThatTheMatchWaitsForTheOpponentAndWhyAMatchEnded)
{
    RTTCalcEntity entity(m_Session);
    m_Session.m_WaitingFrames = TitleGgpoMatch::kWaitingShownFrames - 1;
    EXPECT_EQ(Update(entity).size(), 3u) << "a short wait is no news";
    m_Session.m_WaitingFrames = 150;
    std::vector<DrawnText> drawn = Update(entity);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[3], (DrawnText{"WAITING FOR THE OPPONENT 2s", 486.6667f, 168.0f, 16.0f}));
    m_Session.m_WaitingFrames = 0;
    EXPECT_EQ(Update(entity).size(), 3u) << "frames run again";

    m_Session.m_FlgInMatch = false;
    m_Session.m_Scene = "";
    m_Session.m_EndText = "the opponent left the room";
    m_Session.m_MsSinceEnd = 4999;
    drawn = Update(entity);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (DrawnText{"MATCH ENDED: the opponent left the room", 486.6667f, 168.0f, 16.0f}));
    m_Session.m_MsSinceEnd = 5000;
    EXPECT_TRUE(Update(entity).empty()) << "five seconds later";
    m_Session.m_EndText.clear();
    m_Session.m_MsSinceEnd = 0;
    EXPECT_TRUE(Update(entity).empty()) << "an agreed end says nothing";
}

// A "+connect_lobby" lobby the service does not have is shown in the row
// below the match's notice while the invitation's notice lasts, in any scene.
TEST_F(RTTCalcEntityTest, ShowsTheInvitationsNoticeOfALobbyNotFound)
{
    namespace client = middleware::client;
    constexpr std::uint64_t kPlayerId = client::MakeUserId(601);
    tarn_test::ScopedTarnHome home;
    client::ClientHub hub;
    client::Client player(hub.CreateTransport(kPlayerId, "player"));
    player.SetLobbyLink(hub.CreateLobbyLink(kPlayerId));
    hub.SetLoggedOn(kPlayerId, true);
    SteamFriendInvite invite(player);
    const auto frame = [&] {
        for (int round = 0; round < 6; ++round) player.RunCallbacks();
        invite.OnRendererEvent(SteamFriendInvite::kApplyHook);
    };
    frame();
    const std::uint64_t missing = client::MakeLobbyId(77);
    invite.ConnectFromCommandLine(missing);
    frame();

    RTTCalcEntity entity(m_Session, &invite);
    m_Session.m_FlgInMatch = false;
    m_Session.m_Scene = "";
    EXPECT_EQ(Update(entity), (std::vector<DrawnText>{
                                  {"LOBBY NOT FOUND: " + std::to_string(missing), 486.6667f, 192.0f, 16.0f}}));
    for (int i = 0; i < SteamFriendInvite::kNoticeFrames; ++i) frame();
    EXPECT_TRUE(Update(entity).empty()) << "five seconds later";
}

// The debug viewer reaches the display through the latency seam: one
// entity, made on first request; the program's reads a session that is
// not running, so it draws nothing even in a battle's round.
TEST_F(RTTCalcEntityTest, TheInstalledDisplayGivesOneEntityAndTheProgramsDrawsNothingWithoutASession)
{
    SessionLatencyDisplay display(m_Session);
    RollbackLatencyDisplay::Install(&display);
    const auto updater = RollbackLatencyDisplay::GetInstance().GetFrameUpdater();
    EXPECT_EQ(updater.Get(), display.GetFrameUpdater().Get());
    EXPECT_EQ(Update(*updater).size(), 3u);

    RollbackLatencyDisplay::Install(&SessionLatencyDisplay::GetProgramDisplay());
    EXPECT_TRUE(Update(*RollbackLatencyDisplay::GetInstance().GetFrameUpdater()).empty());
    RollbackLatencyDisplay::Install(nullptr);
}

} // namespace
} // namespace application
