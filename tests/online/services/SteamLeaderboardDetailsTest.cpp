/*
 * Drives the leaderboard finder against a simulated service held by ServicesHub. Update or
 * CheckMonth issues finds, and Pump or Step on the hub delivers the answers, each of which may
 * issue the next find. Tests that call SetDelay hold the answers back until Step, so they can look
 * at finds still in flight. The clock is advanced by hand, which lets the retry pause and the turn
 * of the month be checked to the millisecond. The statistics request is expected only when the
 * whole set of boards is known.
 */
#include "tests/online/services/ServicesHub.h"
#include "tarn_test/CheckoutPaths.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using Details = SteamLeaderboardDetails;

// The boards found so far, as a set of indices.
std::vector<int> FoundBoards(const Details& leaderboards)
{
    std::vector<int> found;
    for (int index = 0; index < Details::kBoardCount; ++index) {
        // A handle of 0 means the board has not been found. The ascending walk yields sorted
        // indices, so the result can be compared directly with Range.
        if (leaderboards.GetHandle(index) != 0) found.push_back(index);
    }
    return found;
}

// The end is excluded: Range(0, 5) gives 0 to 4, and equal bounds give an empty list.
std::vector<int> Range(int first, int end)
{
    std::vector<int> indices;
    for (int index = first; index < end; ++index) indices.push_back(index);
    return indices;
}

// The game's schema without some of its boards.
client::lobby::LobbyStatsSchema SchemaWithout(const std::vector<int>& boards)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/online/schema.txt");
    std::ostringstream kept;
    for (std::string line; std::getline(file, line);) {
        bool dropped = false;
        for (const int board : boards) {
            // The whole line must match, so only boards listed as ascending numeric can be
            // dropped. For board 13 the line is "board Time Attack_Avatar09 ascending numeric"; an
            // index whose board sorts otherwise would leave the schema as it is.
            dropped |= line == std::string("board ") + Details::kBoardNames[static_cast<std::size_t>(board)] +
                                   " ascending numeric";
        }
        if (!dropped) kept << line << '\n';
    }
    std::string error;
    std::optional<client::lobby::LobbyStatsSchema> schema =
        client::lobby::LobbyStatsSchema::Parse(kept.str(), "schema.txt", error);
    // An ASSERT needs a function returning void, so a parse error is only recorded here, and the
    // empty schema below lets the caller go on.
    EXPECT_TRUE(schema) << error;
    return schema ? *schema : client::lobby::LobbyStatsSchema{};
}

struct BoardNameCase {
    int m_Index;
    const char* m_Name;
};

TEST(SteamLeaderboardDetailsTest, EveryBoardIsFoundUnderItsOwnName)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));
    // The avatar boards start at index 4 and their suffix is hexadecimal: board 14 is avatar 10,
    // written 0A, board 20 is avatar 16, written 10, and board 41 is avatar 37, written 25.
    const BoardNameCase cases[] = {
        {0, "Player Rank"},
        {3, "Time Attack_General"},
        {13, "Time Attack_Avatar09"},
        {14, "Time Attack_Avatar0A"},
        {20, "Time Attack_Avatar10"},
        {41, "Time Attack_Avatar25"},
    };
    for (const BoardNameCase& board : cases) {
        SCOPED_TRACE(board.m_Index);
        EXPECT_STREQ(Details::kBoardNames[static_cast<std::size_t>(board.m_Index)], board.m_Name);
        // The handle is checked in both directions: the service must know it under the expected
        // name, and the finder must map it back to the same index.
        const std::uint64_t handle = player.m_Leaderboards.GetHandle(board.m_Index);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(player.Client().UserStats().GetLeaderboardName(handle), board.m_Name);
        EXPECT_EQ(player.m_Leaderboards.FindBoardIndex(handle), board.m_Index);
    }
    // 42 and -1 are the nearest indices outside 0 to 41. They must answer 0, the same as a board
    // not found.
    EXPECT_EQ(player.m_Leaderboards.GetHandle(42), 0u);
    EXPECT_EQ(player.m_Leaderboards.GetHandle(-1), 0u);
}

struct MonthCase {
    std::uint32_t m_ServerTime;
    const char* m_Name;
};

TEST(SteamLeaderboardDetailsTest, TheMonthlyBoardIsNamedAfterTheServicesYearAndMonthFromZero)
{
    // The month is neither counted from one nor padded: January ends in _0 and December in _11.
    const MonthCase cases[] = {
        {kJanuary2024, "Total Monthly Wins_2024_0"},
        {kDecember2024, "Total Monthly Wins_2024_11"},
    };
    for (const MonthCase& month : cases) {
        SCOPED_TRACE(month.m_Name);
        EXPECT_EQ(Details::FormatMonthlyName(month.m_ServerTime), month.m_Name);
        // Each case needs a hub of its own, because the month comes from the service's time and
        // not from the local machine.
        ServicesHub hub(1, month.m_ServerTime);
        HubPlayer& player = hub.At(0);
        ASSERT_TRUE(hub.FindAllBoards(player));
        EXPECT_EQ(player.m_Leaderboards.GetMonthlyName(), month.m_Name);
        EXPECT_EQ(player.m_Leaderboards.GetServerTime(), month.m_ServerTime);
        EXPECT_EQ(player.Client().UserStats().GetLeaderboardName(player.m_Leaderboards.GetHandle(2)), month.m_Name);
    }
}

TEST(SteamLeaderboardDetailsTest, FindsGoOutFiveAtATimeInOrderAndTheLastOneAsksForTheStatisticsOnce)
{
    ServicesHub hub(1);
    // With the delay, answers wait for Step, so the five finds stay visible in flight between the
    // calls.
    hub.SetDelay(5);
    HubPlayer& player = hub.At(0);
    Details& leaderboards = player.m_Leaderboards;

    leaderboards.Update();
    EXPECT_TRUE(leaderboards.IsFinding());
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 5);
    // A second step while five are on their way issues nothing.
    leaderboards.Update();
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 5);
    EXPECT_EQ(FoundBoards(leaderboards), std::vector<int>{});

    // Each result issues the next board.
    for (int found = 5; found < Details::kBoardCount; found += 5) {
        // Each step answers five finds and their results send out the next five. After the eighth
        // step 40 boards are found and min(5, 42 - 40) = 2 finds remain, which the step after the
        // loop answers.
        hub.Step();
        EXPECT_EQ(FoundBoards(leaderboards), Range(0, found));
        EXPECT_EQ(leaderboards.GetFoundCount(), found);
        EXPECT_EQ(leaderboards.GetFindsInFlight(), std::min(5, Details::kBoardCount - found));
        EXPECT_EQ(player.m_Stats.m_Requests, 0);
    }
    hub.Step();
    EXPECT_EQ(FoundBoards(leaderboards), Range(0, Details::kBoardCount));
    EXPECT_FALSE(leaderboards.IsFinding());
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 0);
    EXPECT_EQ(player.m_Stats.m_Requests, 1);

    // A pending request keeps later steps from asking again; once it was
    // answered the next step asks anew.
    leaderboards.Update();
    EXPECT_EQ(player.m_Stats.m_Requests, 1);
    // Clearing the flag by hand plays the part of the answer to the statistics request.
    player.m_Stats.m_FlgPending = false;
    leaderboards.Update();
    EXPECT_EQ(player.m_Stats.m_Requests, 2);
}

TEST(SteamLeaderboardDetailsTest, AStepWhileLoggedOffChangesNothing)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    // The pump after logging off lets the client learn of it before the finder is stepped.
    hub.Hub().SetLoggedOn(player.Id(), false);
    hub.Pump();
    player.m_Leaderboards.Update();
    hub.Pump();
    EXPECT_FALSE(player.m_Leaderboards.IsFinding());
    EXPECT_EQ(player.m_Leaderboards.GetFindsInFlight(), 0);
    EXPECT_EQ(player.m_Leaderboards.GetFoundCount(), 0);
    // The step must stop before it even takes the service's time, so this stays 0.
    EXPECT_EQ(player.m_Leaderboards.GetServerTime(), 0u);
    EXPECT_EQ(player.m_Stats.m_Requests, 0);
}

// Five boards the service does not have fail at start-up. Their places in
// flight come back, so every other board is still found, and each is asked
// for again ten seconds after it failed; once the service has them, all 42
// are found and the statistics are asked for.
TEST(SteamLeaderboardDetailsTest, FailedFindsFreeTheirPlaceAndAreAskedAgainTenSecondsLater)
{
    const std::vector<int> missing = {13, 14, 15, 16, 17};
    ServicesHub hub(1);
    hub.Hub().SetStatsSchema(SchemaWithout(missing));
    HubPlayer& player = hub.At(0);
    Details& leaderboards = player.m_Leaderboards;
    // No delay is set, so each round can answer what it issued. Twenty rounds leave ample room for
    // all 42 boards.
    for (int step = 0; step < 20; ++step) {
        leaderboards.Update();
        hub.Pump();
    }
    EXPECT_EQ(leaderboards.GetFoundCount(), Details::kBoardCount - 5);
    for (const int board : missing) EXPECT_EQ(leaderboards.GetHandle(board), 0u) << board;
    // Board 41 lies behind the failed ones, so finding it shows that they did not block the finds
    // after them.
    EXPECT_NE(leaderboards.GetHandle(41), 0u);
    // The finder still counts as finding while boards are missing, even when nothing is in flight,
    // and the statistics request is held back for as long.
    EXPECT_TRUE(leaderboards.IsFinding());
    EXPECT_EQ(player.m_Stats.m_Requests, 0);

    // Not sooner than ten seconds after the failure.
    hub.Clock().AdvanceMs(Details::kFindRetryMs - 1);
    // One millisecond short of the pause nothing may go out. The single millisecond added below
    // reaches kFindRetryMs exactly, and all five finds are issued at once.
    leaderboards.Update();
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 0);

    // The service gets its boards (a fresh database: the boards found before
    // are found again by a new finder).
    hub.Hub().SetStatsSchema(LoadGameSchema());
    hub.Clock().AdvanceMs(1);
    leaderboards.Update();
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 5);
    hub.Pump();
    EXPECT_EQ(leaderboards.GetFoundCount(), Details::kBoardCount);
    for (const int board : missing) EXPECT_NE(leaderboards.GetHandle(board), 0u) << board;
    EXPECT_FALSE(leaderboards.IsFinding());
    EXPECT_EQ(player.m_Stats.m_Requests, 1);
}

TEST(SteamLeaderboardDetailsTest, ANewMonthFindsTheNewMonthlyBoardKeepingTheOldOneUntilThen)
{
    ServicesHub hub(1, kJanuary2024); // one minute before February
    hub.SetDelay(5);
    HubPlayer& player = hub.At(0);
    Details& leaderboards = player.m_Leaderboards;
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t january = leaderboards.GetHandle(Details::kBoardMonthlyWins);
    ASSERT_NE(january, 0u);

    // Within the month nothing happens.
    leaderboards.CheckMonth();
    EXPECT_FALSE(leaderboards.IsFinding());
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 0);

    // The hub started one minute before February, so 60,000 ms turn the month.
    hub.Clock().AdvanceMs(60'000);
    leaderboards.CheckMonth();
    EXPECT_TRUE(leaderboards.IsFinding());
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 1);
    // Only the count shows that the monthly board is being looked for again: it drops to 41, while
    // GetHandle keeps answering January's board so that callers are never left without one.
    EXPECT_EQ(leaderboards.GetFoundCount(), Details::kBoardCount - 1);
    EXPECT_EQ(leaderboards.GetHandle(Details::kBoardMonthlyWins), january);
    EXPECT_EQ(leaderboards.GetMonthlyName(), "Total Monthly Wins_2024_1");

    hub.Step();
    const std::uint64_t february = leaderboards.GetHandle(Details::kBoardMonthlyWins);
    EXPECT_NE(february, 0u);
    EXPECT_NE(february, january);
    EXPECT_EQ(player.Client().UserStats().GetLeaderboardName(february), "Total Monthly Wins_2024_1");
    EXPECT_EQ(leaderboards.GetFoundCount(), Details::kBoardCount);
    EXPECT_FALSE(leaderboards.IsFinding());
    EXPECT_EQ(leaderboards.GetFindsInFlight(), 0);
}

// Its result then steps the finder like every find's.
TEST(SteamLeaderboardDetailsTest, CheckMonthBeforeAnyFindFindsTheMonthlyBoardFirst)
{
    ServicesHub hub(1);
    hub.SetDelay(5);
    HubPlayer& player = hub.At(0);
    player.m_Leaderboards.CheckMonth();
    EXPECT_TRUE(player.m_Leaderboards.IsFinding());
    EXPECT_EQ(player.m_Leaderboards.GetFindsInFlight(), 1);
    hub.Step();
    // Only the monthly board was asked for, so it is found alone. Its result then starts the
    // ordinary finds, five at a time.
    EXPECT_EQ(FoundBoards(player.m_Leaderboards), std::vector<int>{Details::kBoardMonthlyWins});
    EXPECT_EQ(player.m_Leaderboards.GetFindsInFlight(), 5);
    // A hub made without a time starts in December 2024, hence month 11.
    EXPECT_EQ(player.m_Leaderboards.GetMonthlyName(), "Total Monthly Wins_2024_11");
}

// The replay attached to the player's own monthly entry is known once the
// monthly board is found; a player without an entry has none.
TEST(SteamLeaderboardDetailsTest, TheOwnMonthlyEntryGivesTheMonthlyReplay)
{
    ServicesHub hub(2);
    HubPlayer& sharer = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(sharer));
    // The score comes first so that the sharer has a monthly entry for the replay to be attached
    // to.
    sharer.m_Scores.UploadScore(sharer.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 3, 0, {0, 0, 0},
                                SteamScoreUploader::kKindRanked, nullptr);
    ASSERT_TRUE(hub.SettleUploads(sharer));
    PrepareUploadForm(MakePatternRecord(1));
    sharer.m_Replays.ShareFile();
    for (int step = 0; step < 10 && sharer.m_Replays.GetState() != SteamReplayUploader::kStateDone; ++step) hub.Pump();
    ASSERT_EQ(sharer.m_Replays.GetState(), SteamReplayUploader::kStateDone);
    ClearReplayStore();

    // A later run of the sharer's program finds the boards anew.
    Details rerun(sharer.Client(), nullptr);
    // A new finder knows no replay until its own finds have run, whatever the sharer's first
    // finder had learned.
    EXPECT_EQ(rerun.GetMonthlyReplayUgc(), Details::kNoUgc);
    for (int step = 0; step < 20 && rerun.GetFoundCount() < Details::kBoardCount; ++step) {
        rerun.Update();
        hub.Pump();
    }
    EXPECT_EQ(rerun.GetMonthlyReplayUgc(), sharer.m_Replays.GetUgcHandle());

    HubPlayer& other = hub.At(1);
    // This player finds the same monthly board but never uploaded to it, so finding the board
    // alone must not yield the sharer's replay.
    ASSERT_TRUE(hub.FindAllBoards(other));
    EXPECT_EQ(other.m_Leaderboards.GetMonthlyReplayUgc(), Details::kNoUgc);
}

} // namespace
} // namespace application::services_test
