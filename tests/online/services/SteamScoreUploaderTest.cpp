/*
 * Checks what score uploads leave on the boards and what they report back to the caller.
 * UploadScore queues an upload, the hub's Step or Pump delivers the service's answer, which lets
 * the next upload go out, and ApplyRanks then writes the ranks to their destinations. The entries
 * are read back with a separate download, so the assertions see what the service stored and not
 * what the uploader believes. The later tests cover two users of the uploader: the time attack
 * uploader, which posts to two boards, and the replay uploader, which attaches its replay again
 * after a monthly upload.
 */
#include "tests/online/services/ServicesHub.h"

#include "app/online/services/OnlineRankingLocalGameScoreUploaderImpl.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/ClientCallResult.h"

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using Details = SteamLeaderboardDetails;
using Uploader = SteamScoreUploader;

// Expected back as the first detail of every entry uploaded with it.
constexpr std::int32_t kIcon = 77;

// The player's own entry on a board; none when it has none.
std::optional<HubPlayer::Row> OwnEntry(ServicesHub& hub, HubPlayer& player, std::uint64_t board)
{
    // The range 0 to 0 around the user asks for the user's own row alone. A player without an
    // entry gets no row, which becomes nullopt.
    std::vector<HubPlayer::Row> rows =
        hub.Download(player, board, client::kLeaderboardRequestGlobalAroundUser, 0, 0);
    if (rows.size() != 1) return std::nullopt;
    return rows.front();
}

struct TierCase {
    std::int64_t m_Points;
    std::int32_t m_Current;
    std::int32_t m_Tier;
};

// The points alone give the rank they reach. The current rank can only raise that result, and only
// while the points are above its keep threshold.
TEST(SteamScoreUploaderTest, TheTierIsTheHighestRankReachedRaisedToACurrentRankStillKept)
{
    // At the lower end, 500 points reach rank 1 from rank 0, but 499 points do not hold rank 1 and
    // fall to 0. At the upper end, 150,000 points reach rank 26 from rank 3, and 149,500 are still
    // enough to keep it. Negative points give 0.
    const TierCase cases[] = {
        {12'500, 8, 8},   // above rank 8's keep threshold of 12,000
        {11'500, 8, 7},   // below it: the rank the points reach
        {10'500, 5, 7},   // tiers rise at once
        {0, 0, 0},        {499, 1, 1},       {500, 0, 1},     {150'000, 3, 26}, {149'500, 26, 26},
        {149'000, 26, 25}, // exactly the keep threshold is not above it
        // A current rank outside 0..26 raises nothing.
        {9'500, 30, 6},   {9'500, -1, 6},    {-5, 27, 0},
    };
    for (const TierCase& tier : cases) {
        EXPECT_EQ(Uploader::ComputeTier(tier.m_Points, tier.m_Current), tier.m_Tier)
            << tier.m_Points << " points at rank " << tier.m_Current;
    }
}

// What the player boards show: board 0 takes the tier of its own score,
// boards 1 and 2 that of the account's ranked points.
struct PlayerUploadCase {
    int m_Board;
    std::int32_t m_Score;
    // The account's current rank. It may lie outside 0 to 26, in which case the tier comes from
    // the points alone.
    std::uint32_t m_Current;
    // The account's ranked points. They decide the tier on boards 1 and 2 and must have no effect
    // on board 0.
    std::uint32_t m_RankPoints;
    std::int32_t m_Tier;
};

TEST(SteamScoreUploaderTest, PlayerBoardsCarryTheTierAndTheCallersDetails)
{
    // In the second case the score of 11,500 gives tier 7 although the account holds 90,000
    // points. In the third the 40 wins say nothing about the tier, and the account's 11,500 points
    // at rank 8 give 7. In the last, rank 30 is ignored and 9,500 points reach 6.
    const PlayerUploadCase cases[] = {
        {Details::kBoardPlayerRank, 12'500, 8, 0, 8},
        {Details::kBoardPlayerRank, 11'500, 8, 90'000, 7},
        {Details::kBoardTotalWins, 40, 8, 11'500, 7},
        {Details::kBoardMonthlyWins, 3, 5, 10'500, 7},
        {Details::kBoardTotalWins, 40, 30, 9'500, 6},
    };
    for (const PlayerUploadCase& upload : cases) {
        SCOPED_TRACE(upload.m_Board);
        ServicesHub hub(1);
        HubPlayer& player = hub.At(0);
        ASSERT_TRUE(hub.FindAllBoards(player));
        // The rank is set before the upload, since the tier is worked out from the account as it
        // stands then.
        player.SetRank(upload.m_Current, upload.m_RankPoints);
        const std::uint64_t board = player.m_Leaderboards.GetHandle(upload.m_Board);
        player.m_Scores.UploadScore(board, upload.m_Score, kIcon, {5, 6, 7}, Uploader::kKindRanked, nullptr);
        ASSERT_TRUE(hub.SettleUploads(player));
        const std::optional<HubPlayer::Row> entry = OwnEntry(hub, player, board);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->m_Entry.m_nScore, upload.m_Score);
        // Of the caller's details 5, 6 and 7 only the last two are stored. The third place holds
        // the tier, and the caller's 5 does not appear for this kind.
        EXPECT_EQ(entry->m_Details, (std::vector<std::int32_t>{kIcon, 3, upload.m_Tier, 6, 7}));
    }
}

// The player boards take the new score, better or not; every other board
// keeps the better one by its own order, ascending or descending.
TEST(SteamScoreUploaderTest, PlayerBoardsReplaceTheScoreAndOtherBoardsKeepTheBetter)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));

    // Another month's board is no player board of this run.
    client::ClientCallResult<client::LeaderboardFindResult_t> find(player.Client().Callbacks());
    std::uint64_t otherMonth = 0;
    // The finder looks only for the current month's board, so the test has to create this one
    // itself. The handle stays 0 until the pump below delivers the result to the lambda.
    find.Set(player.Client().UserStats().FindOrCreateLeaderboard("Total Monthly Wins_2023_5",
                                                                 client::kLeaderboardSortDescending,
                                                                 client::kLeaderboardDisplayNumeric),
             [&](const client::LeaderboardFindResult_t& result, bool) { otherMonth = result.m_hSteamLeaderboard; });
    hub.Pump();
    ASSERT_NE(otherMonth, 0u);

    struct Case {
        const char* m_Name;
        std::uint64_t m_Board;
        // Uploaded in this order; the second score is the one that either replaces the first or is
        // turned down.
        std::vector<std::int32_t> m_Scores;
        std::int32_t m_Kept;
    };
    const Case cases[] = {
        {"player rank, descending, replaced", player.m_Leaderboards.GetHandle(Details::kBoardPlayerRank),
         {5000, 3000}, 3000},
        {"time attack, ascending, the shortest kept", player.m_Leaderboards.GetHandle(Details::kBoardTimeAttackGeneral),
         {100, 120}, 100},
        {"time attack, a better time replaces", player.m_Leaderboards.GetHandle(Details::kBoardTimeAttackAvatar + 7),
         {100, 90}, 90},
        {"another month, descending, the highest kept", otherMonth, {10, 5}, 10},
    };
    for (const Case& upload : cases) {
        SCOPED_TRACE(upload.m_Name);
        for (const std::int32_t score : upload.m_Scores) {
            // Every case uses the same kind, even on the player rank board, so whether a score
            // replaces or is kept must follow from the board and not from the kind.
            player.m_Scores.UploadScore(upload.m_Board, score, kIcon, {1, 2, 3}, Uploader::kKindTimeAttack, nullptr);
        }
        ASSERT_TRUE(hub.SettleUploads(player));
        const std::optional<HubPlayer::Row> entry = OwnEntry(hub, player, upload.m_Board);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->m_Entry.m_nScore, upload.m_Kept);
    }
    // Kind 1 carries the caller's first detail and no others.
    const std::optional<HubPlayer::Row> entry = OwnEntry(hub, player, otherMonth);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->m_Details, (std::vector<std::int32_t>{kIcon, 1, 1, -1, -1}));
}

TEST(SteamScoreUploaderTest, UploadsGoOutOneAtATimeInTheOrderAskedAndReportTheirRanks)
{
    ServicesHub hub(2);
    // The delay lets one Step answer exactly one upload, so the state between the two can be
    // checked.
    hub.SetDelay(5);
    HubPlayer& first = hub.At(0);
    HubPlayer& player = hub.At(1);
    ASSERT_TRUE(hub.FindAllBoards(first));
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t general = player.m_Leaderboards.GetHandle(Details::kBoardTimeAttackGeneral);
    // This score is settled first so that the ranks below are fixed. Shorter times rank higher, so
    // 70 lands behind the 50 at rank 2, and 40 then moves ahead of it to rank 1.
    first.m_Scores.UploadScore(general, 50, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, nullptr);
    ASSERT_TRUE(hub.SettleUploads(first));

    std::int32_t firstRank = 0;
    std::int32_t secondRank = 0;
    player.m_Scores.UploadScore(general, 70, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, &firstRank);
    player.m_Scores.UploadScore(general, 40, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, &secondRank);
    EXPECT_TRUE(player.m_Scores.IsBusy());

    // This answers the first upload and sends the second, which is why the uploader is still busy
    // afterwards.
    hub.Step();
    player.m_Scores.ApplyRanks();
    EXPECT_EQ(firstRank, 2); // behind the other player's 50
    EXPECT_EQ(secondRank, 0);
    EXPECT_TRUE(player.m_Scores.IsBusy());

    hub.Step();
    // The service has already answered, but the destination must stay untouched until ApplyRanks
    // runs.
    EXPECT_EQ(secondRank, 0); // ranks reach their destinations on the game thread
    player.m_Scores.ApplyRanks();
    EXPECT_EQ(secondRank, 1);
    EXPECT_FALSE(player.m_Scores.IsBusy());
}

// A refused upload and one that cannot be issued (the board was never
// found) are done with rank 101, and the queue behind them goes on.
TEST(SteamScoreUploaderTest, FailedAndUnissuedUploadsReport101AndTheQueueGoesOn)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t general = player.m_Leaderboards.GetHandle(Details::kBoardTimeAttackGeneral);
    const std::uint64_t unknownBoard = 0x1234;
    // Makes sure that the handle really belongs to no board, otherwise the refusal would not be
    // tested.
    ASSERT_EQ(player.m_Leaderboards.FindBoardIndex(unknownBoard), -1);

    std::array<std::int32_t, 4> ranks{};
    // A handle that is not 0 is sent and refused by the service, while a handle of 0 is never sent
    // at all. The valid upload stands between failures, so the queue has to move on past both
    // sorts.
    player.m_Scores.UploadScore(unknownBoard, 10, kIcon, {0, 0, 0}, Uploader::kKindRanked, &ranks[0]);
    player.m_Scores.UploadScore(0, 10, kIcon, {0, 0, 0}, Uploader::kKindRanked, &ranks[1]);
    player.m_Scores.UploadScore(general, 80, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, &ranks[2]);
    player.m_Scores.UploadScore(0, 10, kIcon, {0, 0, 0}, Uploader::kKindRanked, &ranks[3]);
    ASSERT_TRUE(hub.SettleUploads(player));
    // Nothing here calls ApplyRanks, so SettleUploads has to deliver the ranks as well.
    EXPECT_EQ(ranks, (std::array<std::int32_t, 4>{101, 101, 1, 101}));
    EXPECT_FALSE(player.m_Scores.IsBusy());

    // An upload that cannot be issued with nothing before it is done at once.
    std::int32_t alone = 0;
    player.m_Scores.UploadScore(0, 10, kIcon, {0, 0, 0}, Uploader::kKindRanked, &alone);
    // No step was needed to finish it, yet its rank still takes the usual way through ApplyRanks.
    EXPECT_FALSE(player.m_Scores.IsBusy());
    player.m_Scores.ApplyRanks();
    EXPECT_EQ(alone, 101);
}

// A destination that goes before its upload is done is forgotten: the rank
// that arrives later is written nowhere (AddressSanitizer would see it).
TEST(SteamScoreUploaderTest, AForgottenRankDestinationReceivesNothing)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t general = player.m_Leaderboards.GetHandle(Details::kBoardTimeAttackGeneral);
    std::int32_t kept = 0;
    {
        // The destinations are on the heap and freed at the end of this block, so a late write
        // would hit freed memory, which AddressSanitizer reports. A local variable of the test
        // would hide it.
        auto outstanding = std::make_unique<std::int32_t>(0);
        auto queued = std::make_unique<std::int32_t>(0);
        auto failed = std::make_unique<std::int32_t>(0);
        player.m_Scores.UploadScore(general, 10, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, outstanding.get());
        player.m_Scores.UploadScore(general, 20, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, queued.get());
        player.m_Scores.UploadScore(0, 20, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, failed.get());
        player.m_Scores.UploadScore(general, 30, kIcon, {0, 0, 0}, Uploader::kKindTimeAttack, &kept);
        hub.Step();
        hub.Step(); // the first two are done, the third failed: their ranks wait
        // Forgetting must come before the pointers go out of scope, and it must also work for
        // ranks that have arrived but have not been applied yet.
        player.m_Scores.ForgetRankDestination(outstanding.get());
        player.m_Scores.ForgetRankDestination(queued.get());
        player.m_Scores.ForgetRankDestination(failed.get());
    }
    ASSERT_TRUE(hub.SettleUploads(player));
    // The fourth upload still reports, so forgetting the others did not disturb it. Its 30 does
    // not beat the stored 10, but the player's entry is the only one on the board and ranks first.
    EXPECT_EQ(kept, 1);
}

struct TimeAttackCase {
    std::int32_t m_Character;
    // The second board expected to hold the score. For a character without a board of its own it
    // repeats the general board, so only one entry is expected.
    int m_CharacterBoard;
};

TEST(SteamScoreUploaderTest, ATimeAttackScoreGoesToTheGeneralBoardAndThenTheCharactersBoard)
{
    // Characters 0 to 37 have boards, so 37 is the last valid one, and -1 and 38 are the nearest
    // values outside.
    const TimeAttackCase cases[] = {
        {5, Details::kBoardTimeAttackAvatar + 5},
        {37, Details::kBoardTimeAttackAvatar + 37},
        {-1, Details::kBoardTimeAttackGeneral},
        {38, Details::kBoardTimeAttackGeneral},
    };
    for (const TimeAttackCase& upload : cases) {
        SCOPED_TRACE(upload.m_Character);
        ServicesHub hub(1);
        hub.SetDelay(5);
        HubPlayer& player = hub.At(0);
        ASSERT_TRUE(hub.FindAllBoards(player));
        OwnerSetting owner;
        owner.SetOnlineIcon(kIcon);
        OnlineRankingLocalGameScoreUploaderImpl timeAttack(player.m_Scores, player.m_Leaderboards, owner, nullptr);

        timeAttack.Upload(4321, upload.m_Character);
        EXPECT_TRUE(timeAttack.IsBusy());
        // Two uploads, one after the other.
        hub.Step();
        // This holds for -1 and 38 too: the uploader stays busy through a second step even though
        // only the general board ends up with an entry.
        EXPECT_TRUE(timeAttack.IsBusy());
        hub.Step();
        EXPECT_FALSE(timeAttack.IsBusy());
        EXPECT_EQ(timeAttack.GetLastError(), 0);

        // Every time attack board is read, not just the two expected, so that a score sent to the
        // wrong character's board is noticed.
        for (int board = Details::kBoardTimeAttackGeneral; board < Details::kBoardCount; ++board) {
            const std::optional<HubPlayer::Row> entry =
                OwnEntry(hub, player, player.m_Leaderboards.GetHandle(board));
            const bool expected = board == Details::kBoardTimeAttackGeneral || board == upload.m_CharacterBoard;
            ASSERT_EQ(entry.has_value(), expected) << Details::kBoardNames[static_cast<std::size_t>(board)];
            if (!entry) continue;
            EXPECT_EQ(entry->m_Entry.m_nScore, 4321);
            // The character is stored as it was passed in, even when it has no board: -1 and 38
            // appear unchanged in the third place.
            EXPECT_EQ(entry->m_Details, (std::vector<std::int32_t>{kIcon, 1, upload.m_Character, -1, -1}));
        }
    }
}

// A new monthly score keeps the player's shared replay on the new entry: the
// finished replay uploader attaches it again, 5 -> 4 -> 5.
TEST(SteamScoreUploaderTest, AMonthlyUploadAttachesTheMonthlyReplayAgain)
{
    ServicesHub hub(1);
    hub.SetDelay(5);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t monthly = player.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins);
    // Gives the player a monthly entry, which the shared replay is then attached to.
    player.m_Scores.UploadScore(monthly, 1, kIcon, {0, 0, 0}, Uploader::kKindRanked, nullptr);
    ASSERT_TRUE(hub.SettleUploads(player));
    PrepareUploadForm(MakePatternRecord(2));
    player.m_Replays.ShareFile();
    // Sharing takes several answers. The limit of ten steps ends the loop if the uploader never
    // finishes, and the assertion below then reports it.
    for (int step = 0; step < 10 && player.m_Replays.GetState() != SteamReplayUploader::kStateDone; ++step) {
        hub.Step();
    }
    ClearReplayStore();
    ASSERT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateDone);
    const std::uint64_t replay = player.m_Replays.GetUgcHandle();
    // Once the share is done, the finder must already know the replay, without finding the monthly
    // board again.
    EXPECT_EQ(player.m_Leaderboards.GetMonthlyReplayUgc(), replay);

    player.m_Scores.UploadScore(monthly, 2, kIcon, {0, 0, 0}, Uploader::kKindRanked, nullptr);
    // The first step answers the score upload, and that answer starts the attaching. The second
    // step answers the attaching and brings the uploader back to done.
    hub.Step();
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateAttaching);
    hub.Step();
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateDone);
    const std::optional<HubPlayer::Row> entry = OwnEntry(hub, player, monthly);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->m_Entry.m_nScore, 2);
    // The new score of 2 replaced the old entry's 1, and the replay has to be on the entry that is
    // there now.
    EXPECT_EQ(entry->m_Entry.m_hUGC, replay);

    // Other boards attach nothing.
    player.m_Scores.UploadScore(player.m_Leaderboards.GetHandle(Details::kBoardTotalWins), 2, kIcon, {0, 0, 0},
                                Uploader::kKindRanked, nullptr);
    // After one step a monthly upload had the replay uploader attaching; here it must still be
    // done.
    hub.Step();
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateDone);
}

} // namespace
} // namespace application::services_test
