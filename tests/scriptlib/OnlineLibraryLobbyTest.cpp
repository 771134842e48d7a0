// The lobby functions of the scripts' Online table over a scripted match
// layer: the member table, lobby matches with their request errors, the
// matching offers' cool time, rematch types and the watched match's
// playback controls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TarnTestSupport.h"
#include "app/online/transport/OnlineLuaLibraryState.h"
#include "app/replay/ReplayFile.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "tarn_test/FakeOnlineDevice.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// Puts only the Online table into the main Lua state and lets its functions work on a fake device
// and a scripted match layer. A test sets fields of the layer, runs a Lua chunk and compares the
// text that comes back or the calls the layer recorded.
class OnlineLibraryLobbyTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    OnlineLibraryLobbyTest()
    {
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Online") library.m_Register(Main(), *m_Host);
        }
        // Starts the time at 1000 seconds, so that a stamp taken in a test differs from the 0 of a
        // member without a stamp.
        m_Clock.AdvanceMs(1000 * 1000);
    }

    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    // A lobby of `limit` slots with the given lobby states (member numbers
    // 1, 2, ...); the local member is number `local`, the owner `owner`.
    void SetLobby(int local, int owner, int limit, const std::vector<std::int32_t>& states)
    {
        m_Matching.m_LobbyMatchInfo = {local, owner, limit};
        // Clears the slots of an earlier call, as one test sets several lobbies of different sizes
        // in a row.
        m_Matching.m_LobbyStatus = {};
        for (std::size_t i = 0; i < states.size(); ++i) {
            m_Matching.m_LobbyStatus[i].m_LobbyState = states[i];
            // Member numbers start at 1 and slots at 0: with owner 1 the flag is set on slot 0
            // alone.
            m_Matching.m_LobbyStatus[i].m_FlgOwner = static_cast<int>(i) + 1 == owner;
        }
    }

    tarn_test::ManualOnlineClock m_Clock;
    tarn_test::FakeOnlineDevice m_Device;
    // Built from m_Device, so it has to be declared after it; destruction in reverse order then
    // ends the installation before the device goes.
    ScopedOnlineLibraryDevice m_UseDevice{m_Device};
    tarn_test::FakeOnlineMatching m_Matching;
};

TEST_F(OnlineLibraryLobbyTest, TheMemberTableAnswersOnlyForMemberNumbersOneToNine)
{
    SetLobby(2, 1, 4, {3, 2, 2, 0});
    // Member 2 is slot 1. Its opponent 3 reaches Lua unchanged, while the -1 of slot 2 comes out
    // unsigned, as 4294967295.
    m_Matching.m_LobbyStatus[1].m_Opponent = 3;
    m_Matching.m_LobbyStatus[2].m_Opponent = -1;
    m_Matching.m_FlgMatchIdPairs = true;
    // Member 2 stands in pairs 0, 2 and 4 and is expected in match 2; member 3 stands in pairs 0
    // and 4 and is expected in match 0. So the fifth pair does not count, and of the others the
    // last one naming the member wins. Member 7 is in no pair and gets -1.
    m_Matching.m_MatchIdPairs = {{{2, 3}, {0, 0}, {4, 2}, {0, 0}, {2, 3}}};
    // The first chunk returns three values and expects "2", because RunLua reports the first
    // result only. select('#', ...) counts results, which tells a function that returns nothing
    // from one that returns nil.
    Expect({
        {"return Online.GetOnline_Lobby_MeID(), Online.GetOnline_Lobby_HostID(), Online.GetOnline_Lobby_Capacity()",
         "2"},
        {"return Online.GetOnline_Lobby_HostID()", "1"},
        {"return Online.GetOnline_Lobby_Capacity()", "4"},
        {"return Online.GetOnline_LobbyMemberStatus(2)", "2"},
        {"return Online.GetOnline_LobbyMember_MatchPlayerID(2)", "3"},
        {"return Online.GetOnline_LobbyMember_MatchPlayerID(3) == 4294967295", "true"},
        {"return select('#', Online.GetOnline_LobbyMemberStatus(0))", "0"},
        {"return select('#', Online.GetOnline_LobbyMemberStatus(10))", "0"},
        {"return select('#', Online.GetOnline_LobbyMember_MatchPlayerID('x'))", "0"},
        {"return Online.GetOnline_LobbyMember_MatchID(2)", "2"},
        {"return Online.GetOnline_LobbyMember_MatchID(3)", "0"},
        {"return Online.GetOnline_LobbyMember_MatchID(7)", "-1"},
        {"local a, b = Online.GetOnline_LobbyMatch_PlayerID() return a .. ',' .. b", "2,3"},
        {"return Online.IsOnline_Lobby_CanMatchingOffer('x')", "true"},
    });
}

TEST_F(OnlineLibraryLobbyTest, OnlyTheOwnerMayInviteToAFreeSlotOrExpelAnotherMember)
{
    struct Case {
        const char* m_Name;
        int m_Local;
        int m_Owner;
        int m_Limit;
        std::vector<std::int32_t> m_States;
        bool m_CanInvite;
        bool m_CanExpel;
    };
    // A slot is free when its state is 0 and it lies within the limit. The full lobby has three
    // taken slots for a limit of 3, so only expelling is left. With limit 0 no slot counts, so
    // even the member in the second slot does not allow an expulsion.
    const Case cases[] = {
        {"owner with members and a free slot", 1, 1, 4, {3, 2, 0, 0}, true, true},
        {"not the owner", 2, 1, 4, {3, 2, 0, 0}, false, false},
        {"owner of a full lobby", 1, 1, 3, {3, 1, 2}, false, true},
        {"owner alone", 1, 1, 4, {3, 0, 0, 0}, true, false},
        {"limit 0", 1, 1, 0, {3, 2}, false, false},
    };
    for (const Case& c : cases) {
        SetLobby(c.m_Local, c.m_Owner, c.m_Limit, c.m_States);
        EXPECT_EQ(RunLua("return Online.IsOnline_Lobby_CanInvitation()"), c.m_CanInvite ? "true" : "false") << c.m_Name;
        EXPECT_EQ(RunLua("return Online.IsOnline_Lobby_CanExpulsion()"), c.m_CanExpel ? "true" : "false") << c.m_Name;
    }
}

TEST_F(OnlineLibraryLobbyTest, LobbyMatchesStartAndEndWithTheRequestError)
{
    RunLua("Online.MatchLobbyStart(2, 5)");
    EXPECT_EQ(m_Matching.m_LobbyCalls, (Strings{"start 2 5", "match 2 5"}));
    EXPECT_EQ(m_Matching.GetRequestError(), 0);
    RunLua("Online.MatchLobbyEnd()");
    EXPECT_EQ(m_Matching.m_LobbyCalls.back(), "end");

    // Emptied so that the comparison after the busy start sees that start's calls alone: "start"
    // without the "match" that followed it above.
    m_Matching.m_LobbyCalls.clear();
    m_Matching.m_FlgBusy = true;
    RunLua("Online.MatchLobbyStart(2, 5)");
    EXPECT_EQ(m_Matching.m_LobbyCalls, Strings{"start 2 5"}) << "the pair is still handed over";
    EXPECT_EQ(m_Matching.GetRequestError(), 1);
    // Back to 0, so that the 1 read after the end request comes from that request and not from the
    // start before it.
    m_Matching.SetRequestError(0);
    RunLua("Online.MatchLobbyEnd()");
    EXPECT_EQ(m_Matching.m_LobbyCalls.back(), "end later");
    EXPECT_EQ(m_Matching.GetRequestError(), 1);

    // The script gets its own number back, but the layer is given at least 0: -3 returns "-3" and
    // is recorded as "expel 0".
    EXPECT_EQ(RunLua("return Online.SetExpulsionPlayerID(-3)"), "-3");
    EXPECT_EQ(m_Matching.m_LobbyCalls.back(), "expel 0");
    EXPECT_EQ(RunLua("return Online.SetExpulsionPlayerID(4)"), "4");
    EXPECT_EQ(m_Matching.m_LobbyCalls.back(), "expel 4");
}

TEST_F(OnlineLibraryLobbyTest, AMatchingOffersCoolTimeRunsFromItsStampOnly)
{
    // No stamp, a member number outside the table and an argument that is no number all read as no
    // time left.
    Expect({
        {"return Online.GetMatchingOfferCoolTime(3)", "0"},
        {"return Online.GetMatchingOfferCoolTime(0)", "0"},
        {"return Online.GetMatchingOfferCoolTime('x')", "0"},
    });
    RunLua("Online.SetMatchingOfferCoolTime(3)");
    // The cool time is 120 seconds from the stamp: after 30 seconds 90 are left, and after 90 more
    // none.
    m_Clock.AdvanceMs(30 * 1000);
    EXPECT_EQ(RunLua("return Online.GetMatchingOfferCoolTime(3)"), "90");
    m_Clock.AdvanceMs(90 * 1000);
    EXPECT_EQ(RunLua("return Online.GetMatchingOfferCoolTime(3)"), "0");

    // Numbers 10 and 0 lie just outside the table and must not write to a neighbouring member.
    RunLua("Online.SetMatchingOfferCoolTime(10) Online.SetMatchingOfferCoolTime(0)");
    for (int memberNo = 1; memberNo <= 9; ++memberNo) {
        // Stamps are whole seconds. Member 3 keeps its 1000 even after the time has run out; a
        // stray stamp from the last two calls would read 1120.
        EXPECT_EQ(m_Device.GetLuaLibraryState().GetMatchingOfferTime(memberNo), memberNo == 3 ? 1000u : 0u);
    }
}

TEST_F(OnlineLibraryLobbyTest, TheRematchTypeIsTheLargerOfTwoKnownChoices)
{
    // Runs one step past both ends of the known values 0 to 2. Offer 1 with select 2 gives 2,
    // while offer 3 with select 2 gives -1, which is also handed to the layer.
    for (int offer = -1; offer <= 3; ++offer) {
        for (int select = -1; select <= 3; ++select) {
            m_Matching.m_RematchOffer = offer;
            m_Matching.m_RematchSelect = select;
            const bool known = offer >= 0 && offer <= 2 && select >= 0 && select <= 2;
            const int expected = known ? std::max(offer, select) : -1;
            EXPECT_EQ(RunLua("return Online.ReMatchStart()"), std::to_string(expected)) << offer << "," << select;
            EXPECT_EQ(m_Matching.m_RematchTypes.back(), expected);
        }
    }
    RunLua("Online.WatchGame_OrderSelectDataSet()");
    EXPECT_EQ(m_Matching.m_RematchTypes.back(), 1);

    // The name ends at its first zero byte, yet the string keeps all four bytes: the 'z' behind
    // the zero is returned as a zero too.
    m_Matching.m_RematchStageId = {'a', 'b', '\0', 'z'};
    EXPECT_EQ(RunLua("local s = Online.GetReMatch_StageID() "
                     "return #s .. ':' .. s:sub(1, 2) .. ':' .. s:byte(3) .. s:byte(4)"),
              "4:ab:00");
}

TEST_F(OnlineLibraryLobbyTest, TheWatchedMatchsControlsSetOnlyWhenGivenAnArgument)
{
    // Phase names are matched with their case: 'battle_start' and a missing name both give 0,
    // while 'Battle_Start' gives 5.
    RunLua("Online.WatchGame_NextSelectPhase('OrderSelect_Start') Online.WatchGame_NextSelectPhase('Battle_End') "
           "Online.WatchGame_NextSelectPhase('battle_start') Online.WatchGame_NextSelectPhase() "
           "Online.WatchGame_NextSelectPhase('Battle_Start')");
    EXPECT_EQ(m_Matching.m_WatchGamePhases, (std::vector<int>{3, 0, 0, 0, 5}));

    m_Matching.m_WatchGamePlaySpeed = 4;
    // The order matters, as each setting call changes what the next chunk reads. An explicit nil
    // counts as an argument: it sets speed 0 and ends the pause, whereas a call without arguments
    // only reads.
    Expect({
        {"return Online.WatchGame_PlaySpeed()", "4"},
        {"return Online.WatchGame_PlaySpeed(3)", "3"},
        {"return Online.WatchGame_PlaySpeed(nil)", "0"},
        {"return Online.WatchGame_PauseOfSelectScene()", "false"},
        {"return Online.WatchGame_PauseOfSelectScene(1)", "true"},
        {"return Online.WatchGame_PauseOfSelectScene()", "true"},
        {"return Online.WatchGame_PauseOfSelectScene(nil)", "false"},
        {"return Online.WatchGame_AccelSpeedMax()", "64"},
        {"return Online.WatchGame_AccelSpareFrame()", "40"},
    });

    // Before the watched match starts the frame check never stops playback.
    m_Matching.m_FlgFrameCheckStops = true;
    // Paused beforehand to show that the check writes the flag even when it answers false: the
    // pause is gone afterwards.
    ReplayFile::GetInstance().SetWatchGamePaused(true);
    EXPECT_EQ(RunLua("return Online.WatchGame_SelectSceneFrameCheck(100, 2)"), "false");
    EXPECT_TRUE(m_Matching.m_FrameChecks.empty());
    EXPECT_FALSE(ReplayFile::GetInstance().IsWatchGamePaused());
    m_Matching.m_FlgWatchGameStart = true;
    EXPECT_EQ(RunLua("return Online.WatchGame_SelectSceneFrameCheck(100, 2)"), "true");
    EXPECT_EQ(m_Matching.m_FrameChecks, (std::vector<std::pair<int, int>>{{100, 2}}));
    EXPECT_TRUE(ReplayFile::GetInstance().IsWatchGamePaused());
    // The replay file is a singleton that outlives the test, so the pause is taken back for the
    // tests that follow.
    ReplayFile::GetInstance().SetWatchGamePaused(false);
}

} // namespace
} // namespace application
