/*
 * Checks how the replay store starts a record and what it takes from the match layer: round time,
 * fighters' names, stage and members left per round. The fixture puts a fake match layer in place,
 * and each test sets its answers before calling the store. InitRecord makes the blank record,
 * SetOnlineInfoData fills it, and InitRecordGame does so for a match if the scene mode and the
 * watch state allow it. The final test runs without the fixture to get the program's own match
 * layer, offline.
 */
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// In this mode IsRecordingMode holds and InitRecordGame may make a record; in the replay mode
// below it makes none.
constexpr int kSceneModeOnline = 8;
constexpr int kSceneModeReplay = 9;

// An empty store, the fake match layer and the scene mode put back.
class ReplayFileRecordTest : public ::testing::Test {
protected:
    // The scene mode, the passes and the pause flag live in singletons and would carry over into
    // the next test. The body runs before the members are destroyed, so the fake is still in place
    // here.
    ~ReplayFileRecordTest() override
    {
        CoinIndicator::GetInstance().SetSceneMode(0);
        Store().SetPendingCatchUpPasses(0);
        Store().SetWatchGamePaused(false);
    }

    static ReplayFile& Store() { return ReplayFile::GetInstance(); }
    // Needs a record, as the pointer is null before one is made. Ask again after InitRecord
    // instead of keeping the reference.
    static ReplayRecord& Record() { return *Store().GetRecord(); }
    static ReplayRecord::RoundHeader Header(int round)
    {
        ReplayRecord::RoundHeader header;
        Record().ReadRoundHeader(round, header);
        return header;
    }

    replay_test::ScopedEmptyStore m_Store;
    tarn_test::FakeOnlineMatching m_Online;
};

TEST_F(ReplayFileRecordTest, ANewRecordHasNoStageNoMembersAndThreeLeftPerRoundUnlessWatchDataIsSetUp)
{
    for (const int watchState : {0, 1, -1}) {
        m_Online.m_WatchGameState = watchState;
        // Both values are set anew in each pass, so that the checks below can tell a reset from a
        // value left alone. Watch state 0 leaves them; 1 and -1 alike clear them and start the
        // rounds with no members left.
        Store().SetPendingCatchUpPasses(4);
        Store().SetWatchGamePaused(true);
        Store().InitRecord();
        ASSERT_NE(Store().GetRecord(), nullptr);
        EXPECT_EQ(Store().GetRecordState(), 0);
        EXPECT_EQ(std::string(Record().GetStageId().data(), 4), "    ");
        for (int side : {0, 1}) {
            for (int member : {0, 1, 2}) EXPECT_EQ(Record().GetAvatarID(side, member), -1);
        }
        const int left = watchState == 0 ? 3 : 0;
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(Header(round).m_MemberCount[0], left) << watchState;
            EXPECT_EQ(Header(round).m_MemberCount[1], left) << watchState;
        }
        EXPECT_EQ(Store().TakePendingCatchUpPasses(), watchState == 0 ? 4 : 0);
        EXPECT_EQ(Store().IsWatchGamePaused(), watchState == 0);
    }
    // Never filled, it fails validation on its stage.
    m_Online.m_WatchGameState = 0;
    Store().InitRecord();
    // True means that the record was rejected.
    EXPECT_TRUE(Store().CheckReplayData());
}

// A searched room with its round-time option.
RoomOption SearchedRoom(std::int32_t roundTime)
{
    RoomOption room;
    room.m_RoundTime = roundTime;
    return room;
}

TEST_F(ReplayFileRecordTest, OnlineInfoTakesTheRoomsRoundTimeTheFightersNamesAndAPaddedStage)
{
    // m_MatchMembers counts room members from 1, while SetMemberName counts from 0: the pair {5,
    // 3} names members 4 and 2, "fifth" and "third". m_RoundTime is the expected result in
    // seconds: the options 0, 2 and 3 give 45, 75 and 99, and an empty option gives 60.
    struct Case {
        const char* m_Name;
        int m_Members;
        bool m_FlgRankMatch;
        bool m_FlgBusy;
        std::pair<int, int> m_MatchMembers;
        std::vector<RoomOption> m_Searches;
        int m_RoundTime;
        const char* m_Name0;
        const char* m_Name1;
    };
    // No search result uses option 2, so 75 seconds can come from nowhere but the room.
    m_Online.m_RoomOption.m_RoundTime = 2;
    m_Online.SetMemberName(0, "host");
    m_Online.SetMemberName(1, "second");
    m_Online.SetMemberName(2, "third");
    m_Online.SetMemberName(4, "fifth");
    // A ranked room names members 0 and 1 whatever the match pair says, and the pair {0, 3} gives
    // both sides the name of member 0. Without room members the first search result sets the time:
    // of the options 3 and 0 it is 3 that counts, hence 99.
    const Case cases[] = {
        {"lobby match", 5, false, false, {5, 3}, {SearchedRoom(3)}, 75, "fifth", "third"},
        {"rank match", 3, true, false, {5, 3}, {}, 75, "host", "second"},
        {"no match pair", 5, false, false, {0, 3}, {}, 75, "host", "host"},
        {"searched room", 0, false, false, {5, 3}, {SearchedRoom(3), SearchedRoom(0)}, 99, "", ""},
        // Nothing searched: the empty option's 60 seconds, not the room's.
        {"nothing", 0, false, false, {5, 3}, {}, 60, "", ""},
        // While a request is under way the round time is not the room's;
        // a lobby room still names its fighters, a ranked one does not.
        {"busy lobby room", 5, false, true, {5, 3}, {SearchedRoom(0)}, 45, "fifth", "third"},
        {"busy rank room", 3, true, true, {5, 3}, {}, 60, "", ""},
    };
    for (const Case& c : cases) {
        m_Online.m_RoomMemberCount = c.m_Members;
        m_Online.m_FlgRankMatchRoom = c.m_FlgRankMatch;
        m_Online.m_FlgBusy = c.m_FlgBusy;
        m_Online.m_MatchMembers = c.m_MatchMembers;
        m_Online.m_SearchResults = c.m_Searches;
        // A blank record for each case, so that names from the case before cannot pass for this
        // one's.
        Store().InitRecord();
        Store().SetOnlineInfoData("ST1");
        EXPECT_EQ(Record().GetRoundTime(), c.m_RoundTime) << c.m_Name;
        EXPECT_EQ(Record().GetPlayerName(0), c.m_Name0) << c.m_Name;
        EXPECT_EQ(Record().GetPlayerName(1), c.m_Name1) << c.m_Name;
        EXPECT_EQ(std::string(Record().GetStageId().data(), 4), "ST1 ") << c.m_Name;
    }
}

TEST_F(ReplayFileRecordTest, AMatchStartsARecordOnlyWhileAnOnlineMatchIsRecorded)
{
    tarn_test::CapturingLog log;
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    // The three calls differ in one condition at a time: the wrong scene mode, then the right mode
    // while a watched game starts, then the right mode alone.
    Store().InitRecordGame("STAGE");
    EXPECT_EQ(Store().GetRecord(), nullptr);

    CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
    m_Online.m_FlgWatchGameStart = true;
    Store().InitRecordGame("STAGE");
    EXPECT_EQ(Store().GetRecord(), nullptr);

    m_Online.m_FlgWatchGameStart = false;
    Store().InitRecordGame("STAGE");
    ASSERT_NE(Store().GetRecord(), nullptr);
    // The stage field holds four characters: a longer id is cut, a shorter one padded with blanks.
    // The log line shows the id uncut.
    EXPECT_EQ(std::string(Record().GetStageId().data(), 4), "STAG");
    EXPECT_EQ(Record().GetRoundTime(), 60);
    EXPECT_TRUE(log.Contains("> ReplayFile::SetOnlineInfoData(stage_id:STAGE)\n"));
}

TEST_F(ReplayFileRecordTest, TheRoundResultComparesTheNextRoundsMembersLeft)
{
    tarn_test::CapturingLog log;
    EXPECT_FALSE(Store().GetRoundResult(1).has_value()); // no record
    Store().InitRecord();
    // Rounds in the record count from 0, the argument of GetRoundResult from 1. Final round 3 is
    // therefore round count 4, as the IsFinalRound checks show.
    Record().SetFinalRound(3);
    // Members left at the start of each round, side 0 first. The result for count n compares rows
    // n - 1 and n: for 1, {3, 3} against {3, 2} means side 1 lost a member and gives {0, 1}.
    const int counts[5][2] = {{3, 3}, {3, 2}, {2, 2}, {1, 1}, {1, 1}};
    for (int round = 0; round < 5; ++round) {
        ReplayRecord::RoundHeader header;
        header.m_MemberCount = {counts[round][0], counts[round][1]};
        Record().WriteRoundHeader(round, header);
    }
    using Result = std::optional<std::pair<int, int>>;
    const std::pair<int, Result> cases[] = {
        {1, std::pair{0, 1}}, // side 0 kept its three
        {2, std::pair{1, 0}}, // side 1 kept its two
        {3, std::nullopt},    // both lost one
        {4, std::nullopt},    // the final round
        {5, std::nullopt},    // no round after it
        {6, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& [roundCount, expected] : cases) EXPECT_EQ(Store().GetRoundResult(roundCount), expected) << roundCount;
    EXPECT_TRUE(log.Contains("[Check_Round_Safety] LuaGetRoundResult failed. round(5)"));
    // Round count 0 is record round -1, which is logged and refused before any header is compared.
    EXPECT_TRUE(log.Contains("[Check_Round_Safety] LuaGetRoundResult failed. round(-1)"));

    EXPECT_TRUE(Store().IsFinalRound(4));
    EXPECT_FALSE(Store().IsFinalRound(3));
}

// The program's own match layer offline: no room, no search, no match, no
// watch data. A record made then has three members left per round, the
// empty room option's 60 seconds and no names, and nothing is watched.
TEST(ReplayFileOfflineTest, OfflineARecordTakesTheEmptyAnswersOfTheMatchLayer)
{
    // No fixture here, since its fake would answer in place of the program's match layer.
    replay_test::ScopedEmptyStore store;
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.InitRecord();
    replay.SetOnlineInfoData("S");
    ASSERT_NE(replay.GetRecord(), nullptr);
    const ReplayRecord& record = *replay.GetRecord();
    for (int round = 0; round < 5; ++round) {
        ReplayRecord::RoundHeader header;
        record.ReadRoundHeader(round, header);
        EXPECT_EQ(header.m_MemberCount, (std::array<std::int32_t, 2>{3, 3})) << round;
    }
    EXPECT_EQ(record.GetRoundTime(), 60);
    EXPECT_EQ(record.GetPlayerName(0), "");
    EXPECT_EQ(record.GetPlayerName(1), "");
    EXPECT_EQ(std::string(record.GetStageId().data(), 4), "S   ");

    // With no fixture destructor to do it, the mode is set back by hand at the end.
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
    EXPECT_TRUE(ReplayFile::IsRecordingMode());
    EXPECT_FALSE(ReplayFile::IsPlaybackMode());
    EXPECT_FALSE(replay.WatchGamePause(1, 1, 0));
    EXPECT_FALSE(replay.WatchGameNextRoundPlayCheck(1));
    EXPECT_FALSE(replay.WatchGameNowRoundStartCheck(1, 0));
    CoinIndicator::GetInstance().SetSceneMode(0);
}

} // namespace
} // namespace application
