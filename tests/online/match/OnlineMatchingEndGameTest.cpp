// The booking of a finished game by the program's match layer in rooms of an
// in-process hub: the eleven steps in order, both players' records, the
// room's results, the progress record and the readiness for the next game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/progress/GameProgress.h"
#include "app/save/ContentsStorage.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;

constexpr std::int32_t kMatchingTypeRank = 0;
constexpr std::int32_t kMatchingTypePlayer = 1;

// Sets the program's owner team for a test and puts the old one back.
class ScopedOwnerTeam {
public:
    explicit ScopedOwnerTeam(const OwnerSetting::OnlineTeam& team) : m_Saved(OwnerSetting::GetInstance().GetOnlineTeam())
    {
        Set(team);
    }
    ~ScopedOwnerTeam() { Set(m_Saved); }
    ScopedOwnerTeam(const ScopedOwnerTeam&) = delete;
    ScopedOwnerTeam& operator=(const ScopedOwnerTeam&) = delete;

private:
    static void Set(const OwnerSetting::OnlineTeam& team)
    {
        for (int i = 0; i < OwnerSetting::kOnlineTeamSize; ++i) {
            OwnerSetting::GetInstance().SetOnlineTeamEntry(i, team[static_cast<std::size_t>(i)]);
        }
    }

    OwnerSetting::OnlineTeam m_Saved;
};

HubFixtureRoom::Options RoomOf(std::int32_t matchingType)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_LocalIndex = 0;
    options.m_Option = HubFixtureRoom::RoomOption(matchingType);
    return options;
}

// A two-member room whose layer books into an account on its own hub client
// and into a progress record in an empty user folder; the other member is
// the peer, entering with a ranked record of class 9.
class OnlineMatchingEndGameTest : public ::testing::Test {
protected:
    explicit OnlineMatchingEndGameTest(std::int32_t matchingType = kMatchingTypeRank) : m_Room(RoomOf(matchingType))
    {
        OnlinePlayRecord& peer = m_Room.Record(1);
        peer.Init({20, 21, -1});
        peer.m_RankClass = 9;
        peer.m_RankPoints = 16'000;
        m_Room.EnterLayer();
        m_Progress.SetClock([] { return std::int64_t{0}; });
        m_Progress.SetOnline(&m_Source);
        Layer().SetBookingSourcesForTesting(&m_Account, &m_Progress, nullptr);
        if (matchingType == kMatchingTypePlayer) {
            // A lobby match with the other member.
            OnlineMatchingMemberTable& members = Layer().MembersForTesting();
            members.m_FlgLobbyMatchActive = true;
            members.m_FlgLocalPlayerFirst = true;
            members.m_selectMemberLobbyID = 2;
        }
        Layer().SetTracingForTesting(true);
    }
    // The saves end while the user folder is still there.
    ~OnlineMatchingEndGameTest() override { ContentsStorage::GetInstance().FinishRequestNow(); }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    OnlineMemberInfo& Own() { return Layer().MembersForTesting().m_MemberInfo[0]; }
    OnlineMemberInfo& Peer() { return Layer().MembersForTesting().m_MemberInfo[1]; }
    OnlineAccountData& Account() { return *m_Account.GetPlayRecord(); }

    // The local side won with character 5; the peer lost with 20.
    static OnlineGameResults WinAgainstPeer()
    {
        OnlineGameResults results;
        results[0].m_Result = OnlineGameResult::kResultWin;
        results[0].m_TeamCharacters = {5, 6, -1};
        results[0].m_Points[5].m_Point = 3'000;
        results[0].m_Points[5].m_ActionCount = {1, 4, 2, 0, 0, 0, 0, 0, 0, 9};
        results[0].m_Points[6].m_Point = 700;
        results[1].m_Result = OnlineGameResult::kResultLoss;
        results[1].m_TeamCharacters = {20, -1, -1};
        results[1].m_Points[20].m_Point = 100;
        return results;
    }

    // The state of a game in play: both sides ready to start, rematches
    // asked, the peer's battle-ready flag set, a quit counted and a stake
    // taken at the start.
    void StartGame()
    {
        Account().m_QuitCount = 2;
        Layer().SetEntryStakeForTesting(500);
        Layer().SetInGameFlag(true);
        Layer().SetPeerBattleReady();
        Own().m_ReadyState = OnlineMemberInfo::kReadyStart;
        Peer().m_ReadyState = OnlineMemberInfo::kReadyStart;
        Own().m_RematchState = 4;
        Peer().m_RematchState = 4;
        Layer().TakeTraceForTesting();
    }

    // The booking's own trace: its steps and the calls it makes.
    std::vector<std::string> TakeBookingTrace()
    {
        std::vector<std::string> trace = Layer().TakeTraceForTesting();
        std::erase_if(trace, [](const std::string& step) { return step.rfind("step:", 0) == 0; });
        return trace;
    }

    const ScopedOwnerTeam m_Team{{{{5, 0, false}, {6, 1, false}, {}}}};
    tarn_test::ScopedTarnHome m_Home;
    HubFixtureRoom m_Room;
    OnlinePlayStatistics m_Statistics;
    OnlinePlayAccountImpl m_Account{m_Room.LocalClient(), m_Statistics, false};
    OnlineProgressSource m_Source{m_Account, m_Statistics};
    GameProgress m_Progress;
};

class OnlineMatchingEndGamePlayerMatchTest : public OnlineMatchingEndGameTest {
protected:
    OnlineMatchingEndGamePlayerMatchTest() : OnlineMatchingEndGameTest(kMatchingTypePlayer) {}
};

TEST_F(OnlineMatchingEndGameTest, ARankedGameIsBookedInElevenStepsInOrder)
{
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    const std::vector<std::string> expected = {
        "endgame:characters",
        "endgame:peer-best-character",
        "endgame:records",
        "UploadScore 0",
        "UploadScore 1",
        "UploadScore 2",
        "endgame:stake",
        "endgame:own-record",
        "endgame:room-results",
        "SendLobbyChatMessage 41",
        "endgame:progress",
        "endgame:statistics",
        "StoreAll",
        "endgame:rematch",
        "RebuildRematchData",
        "endgame:readiness",
        "ResetPeerSessionState",
    };
    EXPECT_EQ(TakeBookingTrace(), expected);
}

TEST_F(OnlineMatchingEndGameTest, ARankedWinMovesBothRecordsAndTheOwnMemberRecordCarriesTheAccounts)
{
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    const OnlinePlayRecord& own = Account().m_PlayRecord;
    // Steps 1 and 2: the character records and the best character.
    EXPECT_EQ(Account().m_Characters[5].m_Point, 3'000);
    EXPECT_EQ(Account().m_Characters[6].m_Point, 700);
    EXPECT_EQ(own.m_BestCharacterId, 5u);
    EXPECT_EQ(own.m_BestCharacterPoints, 3'000u);
    // Step 4: a win at class 0 gains 300; the peer at class 9 loses 80
    // percent of the entry at distance 7 (capped).
    EXPECT_EQ(own.m_RankWins, 1u);
    EXPECT_EQ(own.m_MonthlyRankWins, 1u);
    EXPECT_EQ(own.m_RankPoints, 300u);
    EXPECT_EQ(own.m_RankClass, 0u);
    EXPECT_EQ(own.m_Points, 3'700u);
    const OnlinePlayRecord& peer = Peer().m_PlayRecord;
    EXPECT_EQ(peer.m_RankLosses, 1u);
    EXPECT_EQ(peer.m_LastRankPointGain, -8);
    EXPECT_EQ(peer.m_RankPoints, 15'992u);
    EXPECT_EQ(peer.m_RankClass, 9u);
    EXPECT_EQ(peer.m_Points, 10u);
    EXPECT_EQ(peer.m_TeamCharacters, (std::array<std::uint8_t, 3>{20, 21, 0xFF}));
    // The ranked upload waits for the monthly board's answer.
    EXPECT_EQ(Layer().RoomForTesting().m_ReplayUploadPermission, 0);
    EXPECT_EQ(Layer().GetReplayUploadWait(), 1);

    // Step 6: the member record's play fields are the account's record.
    const OnlineMemberInfo::Bytes bytes = Own().Write();
    const OnlinePlayRecord::Bytes record = own.Write();
    EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + 8));
    const std::pair<std::size_t, std::uint8_t> golden[] = {
        {8, 0x74},  {9, 0x0E},  // points 3,700
        {16, 0x2C}, {17, 0x01}, // rank points 300
        {24, 0xB8}, {25, 0x0B}, {28, 5}, // best character: 3,000 and its ID
        {32, 1},    {36, 1},    // monthly and ranked wins
        {44, 1},    {48, 1},    // longest and current streak
        {56, 1},    {60, 1},    // ranked games finished, history
        {64, 1},                // momentum
        {80, 5},    {81, 6},    {82, 0xFF}, {83, 1}, // team, mark
        {88, 0x74}, {89, 0x0E}, // points gained
        {96, 0x2C}, {97, 0x01}, // rank points gained
        {104, 0},   {108, 0},   // no rank or level change
    };
    for (const auto& [at, value] : golden) EXPECT_EQ(bytes[at], value) << at;
}

TEST_F(OnlineMatchingEndGameTest, ARankedGameAsksAgainWhetherItsReplayMayBeUploaded)
{
    // The scripts answered for the game before.
    Layer().SetReplayUploadPermit(1, 0x01D0'0000'0000'0000);
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Layer().GetReplayUploadPermit(), 0);
    EXPECT_EQ(Layer().GetReplayUploadPermitTime(), 0u);
    Layer().SetReplayUploadPermit(2, 77);
    EXPECT_EQ(Layer().GetReplayUploadPermit(), 2);
    EXPECT_EQ(Layer().GetReplayUploadPermitTime(), 77u);
}

TEST_F(OnlineMatchingEndGameTest, ThePeersBestCharacterComesFromItsGamePlayerDataWithThisGamesPoints)
{
    // Without the peer's data only this game's points count.
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterId, 20u);
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterPoints, 100u);

    ASSERT_TRUE(Layer().ExchangeGamePlayerData());
    GamePlayerData sent;
    sent.m_CharacterPoints[3] = 40'000;
    sent.m_CharacterPoints[20] = 90'000; // replaced by this game's 100
    sent.m_CharacterPoints[37] = 30'000;
    // The peer's block, where its data arrive (the end of a game resets the
    // peer session and with it the reply destination).
    const std::span<std::uint8_t> peerBlock = Layer().PeerForTesting().m_ReplyDestination;
    ASSERT_TRUE(sent.Write(peerBlock));
    Layer().PeerForTesting().m_FlgPeerGamePlayerDataReceived = true;
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterId, 3u);
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterPoints, 40'000u);

    // Points above 32 bits are kept within them.
    sent.m_CharacterPoints[37] = 0x1'0000'0000;
    ASSERT_TRUE(sent.Write(peerBlock));
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterId, 37u);
    EXPECT_EQ(Peer().m_PlayRecord.m_BestCharacterPoints, 4'294'967'295u);
}

TEST_F(OnlineMatchingEndGameTest, TheGameLeavesTheStakeTheQuitCountTheRoomResultsAndTheReadiness)
{
    StartGame();
    Layer().MembersForTesting().m_StartAgreed = true;
    Layer().DoEndGame(WinAgainstPeer());
    m_Room.Pump();
    // Step 5.
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 0);
    EXPECT_EQ(Account().m_QuitCount, 1);
    // Step 7.
    EXPECT_EQ(Own().m_RoomInWin, 1);
    EXPECT_EQ(Own().m_RoomInLose, 0);
    EXPECT_EQ(Peer().m_RoomInLose, 1);
    EXPECT_EQ(Layer().RoomForTesting().m_LastGameResult, OnlineGameResult::kResultWin);
    // Steps 10 and 11.
    EXPECT_FALSE(Layer().IsSideBattleReady(1));
    EXPECT_FALSE(Layer().IsInGame());
    EXPECT_EQ(m_Room.MemberData(1, 0, "game_play"), "wait");
    EXPECT_EQ(Own().m_ReadyState, OnlineMemberInfo::kReadyWait);
    EXPECT_EQ(Peer().m_ReadyState, OnlineMemberInfo::kReadyWait);
    EXPECT_EQ(Own().m_RematchState, -1);
    EXPECT_EQ(Peer().m_RematchState, -1);
    // The game's start agreement ended with it: the next game agrees anew.
    EXPECT_FALSE(Layer().MembersForTesting().m_StartAgreed);

    // The quit count stops at 0.
    Account().m_QuitCount = 0;
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Account().m_QuitCount, 0);
    EXPECT_EQ(Own().m_RoomInWin, 2);
}

// Booking a game resets the peer session for the next one but keeps its
// peer: leaving the room afterwards still closes the messages session with
// it.
TEST_F(OnlineMatchingEndGameTest, LeavingAfterABookedGameClosesTheMessagesSessionWithThePeer)
{
    Layer().DoConnectSession();
    const std::uint64_t peer = m_Room.Id(1);
    ASSERT_EQ(Layer().PeerForTesting().m_SessionPeerId, peer);
    const auto identity = middleware::client::NetworkingIdentity::FromSteamId(peer);
    middleware::client::ClientNetworkingMessages& messages = m_Room.LocalClient().NetworkingMessages();
    using Messages = middleware::client::ClientNetworkingMessages;
    const std::uint8_t byte = 1;
    messages.SendMessageToUser(identity, &byte, 1, Messages::kSendFlagsReliableNoNagle, 1);
    ASSERT_NE(messages.GetSessionConnectionInfo(identity), Messages::kStateNone);
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    EXPECT_EQ(Layer().PeerForTesting().m_SessionPeerId, peer);
    Layer().DoLeaveRoom();
    EXPECT_EQ(messages.GetSessionConnectionInfo(identity), Messages::kStateNone);
}

TEST_F(OnlineMatchingEndGameTest, AWaitingPlayerPublishesNothing)
{
    StartGame();
    Own().m_ReadyState = OnlineMemberInfo::kReadyWait;
    Layer().DoEndGame(WinAgainstPeer());
    m_Room.Pump();
    EXPECT_EQ(m_Room.MemberData(1, 0, "game_play"), "");
}

TEST_F(OnlineMatchingEndGameTest, TheProgressRecordCopiesTheRecordAndTakesTheTeamsCounters)
{
    StartGame();
    *m_Progress.FindOnlineCount(5, 0) = 10;
    *m_Progress.FindOnlineCount(5, 1) = 77;
    Account().m_Characters[9].m_ActionCount[0] = 3; // not in the team: kept
    Layer().DoEndGame(WinAgainstPeer());
    const GameProgress::OnlineRecord& copy = m_Progress.GetOnlineRecord();
    EXPECT_EQ(copy.m_RankWins, 1);
    EXPECT_EQ(copy.m_Points, 3'700);
    EXPECT_EQ(copy.m_TopCharacterId, 5);
    EXPECT_EQ(m_Progress.FindCharacterOnline(5)->m_Points, 3'000);
    EXPECT_EQ(*m_Progress.FindOnlineCount(5, 0), 11) << "added";
    EXPECT_EQ(*m_Progress.FindOnlineCount(5, 1), 4) << "replaced";
    EXPECT_EQ(*m_Progress.FindOnlineCount(5, 9), 9);
    // The account's counters of the team's characters are cleared.
    EXPECT_EQ(Account().m_Characters[5].m_ActionCount, (std::array<std::uint32_t, 10>{}));
    EXPECT_EQ(Account().m_Characters[9].m_ActionCount[0], 3u);
    // Step 9 saved the record.
    EXPECT_EQ(m_Progress.GetSaveBuffer().size(), GameProgress::kFileSize);
}

TEST_F(OnlineMatchingEndGamePlayerMatchTest, APlayerMatchUploadsNothingAndCountsPlayerMatchResults)
{
    StartGame();
    Layer().DoEndGame(WinAgainstPeer());
    const std::vector<std::string> trace = TakeBookingTrace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& s) { return s.rfind("Upload", 0) == 0; }),
              0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "StoreAll"), 1);
    EXPECT_EQ(Account().m_PlayRecord.m_PlayWins, 1u);
    EXPECT_EQ(Account().m_PlayRecord.m_PlayEndCount, 1u);
    EXPECT_EQ(Account().m_PlayRecord.m_RankEndCount, 0u);
    EXPECT_EQ(Peer().m_PlayRecord.m_PlayLosses, 1u);
    EXPECT_EQ(Peer().m_PlayRecord.m_RankPoints, 16'000u);
    EXPECT_EQ(Layer().GetReplayUploadWait(), 0);
    EXPECT_EQ(Own().m_RoomInWin, 1);
}

TEST_F(OnlineMatchingEndGamePlayerMatchTest, TheSlotBuildsBothResultsFromTheBattleProfile)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.Reset();
    Layer().SetBookingSourcesForTesting(&m_Account, &m_Progress, &profile);
    // The local side (0, the lobby match's first player) has a fighter left;
    // the peer has none.
    for (int side = 0; side < 2; ++side) {
        TeamProfile& team = profile.m_PlayerState[side].team;
        team.m_Member[0].avatar_id = side == 0 ? 12 : 30;
        team.m_MemberCount = 1;
        team.m_RetiredMemberCount = side == 0 ? 0 : 1;
        profile.m_PlayerState[side].online_avatar_point_register[TeamProfile::AvatarID(team.m_Member[0].avatar_id)]
            .m_Point = 2'000;
    }
    StartGame();
    Layer().EndGame(0);
    profile.Reset();
    EXPECT_EQ(Account().m_Characters[12].m_Point, 2'000);
    EXPECT_EQ(Account().m_PlayRecord.m_PlayWins, 1u);
    EXPECT_EQ(Peer().m_PlayRecord.m_PlayLosses, 1u);
    EXPECT_EQ(Peer().m_PlayRecord.m_Points, 20u) << "a tenth of a tenth";
    EXPECT_EQ(Layer().RoomForTesting().m_LastGameResult, OnlineGameResult::kResultWin);
}

} // namespace
} // namespace application
