// The entry stake and quit count of online games by the program's match
// layer on an in-process hub whose service clock the tests set: the stake
// by pool and quit count, the weekday counters on the UTC calendar and
// their statistics, the restore that gives one stake back, the ranked
// upload of the rank points, and the restriction that keeps a player who
// left ten games in a week out of rooms.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/onlinebase/OnlineEntryStake.h"
#include "app/progress/GameProgress.h"
#include "app/replay/ReplayFile.h"
#include "app/save/ContentsStorage.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace client = middleware::client;
using tarn_test::HubFixtureRoom;

constexpr std::int32_t kMatchingTypeRank = 0;
constexpr std::int32_t kMatchingTypePlayer = 1;

// UTC times (seconds since 1970) and their weekdays (0 Sunday).
constexpr std::uint32_t kMonday2359 = 1'773'100'790;  // 2026-03-09 23:59:50, day 67 of the year
constexpr std::uint32_t kTuesday0000 = 1'773'100'810; // 2026-03-10 00:00:10, day 68
constexpr std::uint32_t kMonday2025 = 1'741'608'000;  // 2025-03-10 12:00, day 68
constexpr std::uint32_t kTuesdayNoon = 1'773'144'000; // 2026-03-10 12:00, day 68
constexpr std::uint32_t kSunday2024 = 1'710'072'000;  // 2024-03-10 12:00, day 69 (a leap year)
constexpr std::uint32_t kWednesdayNoon = 1'773'230'400; // 2026-03-11 12:00, day 69
constexpr std::uint32_t kNextTuesday = 1'773'748'800; // 2026-03-17 12:00, day 75
constexpr int kMonday = 1;
constexpr int kTuesday = 2;
constexpr int kWednesday = 3;

HubFixtureRoom::Options RoomOf(std::int32_t matchingType)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_LocalIndex = 0;
    options.m_Option = HubFixtureRoom::RoomOption(matchingType);
    return options;
}

// A two-member room whose layer takes its stakes from an account on its own
// hub client; the hub's statistics service runs the program's schema and
// the client holds the user's statistics, so that the layer's statistics
// are set.
class OnlineMatchingEntryStakeTest : public ::testing::Test {
protected:
    explicit OnlineMatchingEntryStakeTest(std::int32_t matchingType = kMatchingTypePlayer)
        : m_Room(RoomOf(matchingType))
    {
        std::string error;
        const std::optional<client::lobby::LobbyStatsSchema> schema =
            client::lobby::LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/online/schema.txt", error);
        EXPECT_TRUE(schema) << error;
        if (schema) m_Room.Hub().SetStatsSchema(*schema);
        m_Room.EnterLayer();
        m_Progress.SetClock([] { return std::int64_t{0}; });
        m_Progress.SetOnline(&m_Source);
        Layer().SetBookingSourcesForTesting(&m_Account, &m_Progress, nullptr);
        EXPECT_TRUE(Local().UserStats().RequestCurrentStats());
        m_Room.Pump();
        Layer().SetTracingForTesting(true);
    }
    ~OnlineMatchingEntryStakeTest() override { ContentsStorage::GetInstance().FinishRequestNow(); }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    client::Client& Local() { return m_Room.LocalClient(); }
    OnlineAccountData& Account() { return *m_Account.GetPlayRecord(); }
    std::int32_t Counter(int weekday) { return Account().m_QuitCountByWeekday[static_cast<std::size_t>(weekday)]; }
    void SetNow(std::uint32_t seconds) { m_Room.Hub().SetServerTime(seconds); }
    // A statistic as the client holds it; empty when it was never known.
    std::optional<std::int32_t> Stat(const std::string& name)
    {
        std::int32_t value = 0;
        if (!Local().UserStats().GetStat(name, &value)) return std::nullopt;
        return value;
    }
    std::optional<std::int32_t> WeekdayStat(int weekday)
    {
        return Stat(OnlineAccountData::kStatQuitCountByWeekday[static_cast<std::size_t>(weekday)]);
    }

    tarn_test::ScopedTarnHome m_Home;
    HubFixtureRoom m_Room;
    OnlinePlayStatistics m_Statistics;
    OnlinePlayAccountImpl m_Account{m_Room.LocalClient(), m_Statistics, false};
    OnlineProgressSource m_Source{m_Account, m_Statistics};
    GameProgress m_Progress;
};

TEST_F(OnlineMatchingEntryStakeTest, TheStakeIsTheQuitCountTimesTheRoomsMultiplierAtMostThePool)
{
    struct Case {
        std::int32_t m_MatchingType;
        std::int32_t m_QuitCount;
        std::uint64_t m_Points;
        std::uint32_t m_RankPoints;
        std::int64_t m_Stake;
        std::uint64_t m_PointsAfter;
        std::uint32_t m_RankPointsAfter;
    };
    const Case cases[] = {
        // A clean record plays for nothing.
        {kMatchingTypePlayer, 0, 50'000, 700, 0, 50'000, 700},
        // Two games left before: 10,000 each, limited to the points held.
        {kMatchingTypePlayer, 2, 50'000, 700, 20'000, 30'000, 700},
        {kMatchingTypePlayer, 2, 12'345, 700, 12'345, 0, 700},
        // Only the low 32 bits of the points take part.
        {kMatchingTypePlayer, 1, 0x1'0000'4E20, 700, 10'000, 10'000, 700},
        // A ranked game takes 500 per quit from the rank points.
        {kMatchingTypeRank, 3, 50'000, 5'000, 1'500, 50'000, 3'500},
        {kMatchingTypeRank, 3, 50'000, 800, 800, 50'000, 0},
        // A quit count read back below 0 takes nothing.
        {kMatchingTypePlayer, -4, 50'000, 700, 0, 50'000, 700},
    };
    SetNow(kTuesdayNoon);
    for (const Case& c : cases) {
        Layer().RoomForTesting().m_RoomOption.m_MatchingType = c.m_MatchingType;
        Account().m_QuitCount = c.m_QuitCount;
        Account().m_PlayRecord.m_Points = c.m_Points;
        Account().m_PlayRecord.m_RankPoints = c.m_RankPoints;
        Layer().DoSubtractEntryPoints();
        EXPECT_EQ(Layer().GetEntryStakeForTesting(), c.m_Stake) << c.m_QuitCount << " " << c.m_Points;
        EXPECT_EQ(Account().m_PlayRecord.m_Points, c.m_PointsAfter) << c.m_QuitCount << " " << c.m_Points;
        EXPECT_EQ(Account().m_PlayRecord.m_RankPoints, c.m_RankPointsAfter) << c.m_QuitCount;
        EXPECT_EQ(Account().m_QuitCount, c.m_QuitCount + 1);
    }
}

TEST_F(OnlineMatchingEntryStakeTest, AFirstGameCostsNothingAndARestoreAcrossMidnightLowersTheCheckedDay)
{
    Account().m_PlayRecord.m_Points = 50'000;
    Account().m_QuitCountByWeekday[kTuesday] = 2;
    SetNow(kMonday2359);
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 0);
    EXPECT_EQ(Account().m_QuitCount, 1);
    EXPECT_EQ(Counter(kMonday), 1) << "a new day of the year restarts the counter";
    EXPECT_EQ(Account().m_LastQuitCheck, kMonday2359);
    EXPECT_EQ(Stat(OnlineAccountData::kStatLastQuitCheck), static_cast<std::int32_t>(kMonday2359));
    EXPECT_EQ(WeekdayStat(kMonday), 1);

    // The restore comes after midnight: Monday's quit is taken back, not
    // Tuesday's, and the check moves to now.
    SetNow(kTuesday0000);
    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_QuitCount, 0);
    EXPECT_EQ(Counter(kMonday), 0);
    EXPECT_EQ(Counter(kTuesday), 2);
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 50'000u);
    EXPECT_EQ(Account().m_LastQuitCheck, kTuesday0000);
    EXPECT_EQ(Stat(OnlineAccountData::kStatLastQuitCheck), static_cast<std::int32_t>(kTuesday0000));
    EXPECT_EQ(WeekdayStat(kMonday), 0);
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 0);
}

TEST_F(OnlineMatchingEntryStakeTest, TwoAbandonedGamesMakeTheThirdStakeTwentyThousandAndARestoreGivesItBack)
{
    Account().m_PlayRecord.m_Points = 50'000;
    SetNow(kTuesdayNoon);
    // Two games end without their booking: their quits stay counted.
    Layer().DoSubtractEntryPoints();
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 40'000u);
    EXPECT_EQ(Counter(kTuesday), 2);
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 20'000);
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 20'000u);
    EXPECT_EQ(Account().m_QuitCount, 3);
    EXPECT_EQ(Counter(kTuesday), 3);
    EXPECT_EQ(WeekdayStat(kTuesday), 3);

    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 40'000u);
    EXPECT_EQ(Account().m_QuitCount, 2);
    EXPECT_EQ(Counter(kTuesday), 2);
}

TEST_F(OnlineMatchingEntryStakeTest, TheWeekdayCounterAddsOnTheSameDayOfTheYearOfAnyYear)
{
    struct Case {
        std::uint32_t m_LastCheck;
        std::uint32_t m_Now;
        int m_Weekday;
        std::int32_t m_Counter;
    };
    const Case cases[] = {
        // Day 68 of 2025 and of 2026: the old counter of now's weekday goes on.
        {kMonday2025, kTuesdayNoon, kTuesday, 5},
        // Day 69 of a leap year and of the next-but-one year.
        {kSunday2024, kWednesdayNoon, kWednesday, 5},
        // The same weekday a week later is another day: it restarts.
        {kTuesdayNoon, kNextTuesday, kTuesday, 1},
        // The same day: it adds.
        {kTuesday0000, kTuesdayNoon, kTuesday, 5},
    };
    for (const Case& c : cases) {
        Account().m_QuitCountByWeekday.fill(4);
        Account().m_LastQuitCheck = c.m_LastCheck;
        SetNow(c.m_Now);
        Layer().DoSubtractEntryPoints();
        EXPECT_EQ(Counter(c.m_Weekday), c.m_Counter) << c.m_LastCheck << " " << c.m_Now;
        EXPECT_EQ(WeekdayStat(c.m_Weekday), c.m_Counter) << c.m_Now;
        EXPECT_EQ(Account().m_LastQuitCheck, c.m_Now);
        for (int weekday = 0; weekday < OnlineAccountData::kWeekdayCount; ++weekday) {
            if (weekday != c.m_Weekday) {
                EXPECT_EQ(Counter(weekday), 4) << weekday;
            }
        }
    }
}

TEST_F(OnlineMatchingEntryStakeTest, ASecondRestoreOrOneAfterTheGamesEndChangesNothing)
{
    Account().m_PlayRecord.m_Points = 50'000;
    Account().m_QuitCount = 1;
    SetNow(kTuesdayNoon);
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 10'000);
    Layer().DoRestoreEntryPoints();
    const OnlineAccountData restored = Account();
    EXPECT_EQ(restored.m_QuitCount, 1);
    EXPECT_EQ(restored.m_QuitCountByWeekday[kTuesday], 0);
    EXPECT_EQ(restored.m_PlayRecord.m_Points, 50'000u);
    EXPECT_FALSE(Layer().IsEntryStakeOutstandingForTesting());

    // Nothing is left to give back: the counters and the check stay.
    SetNow(kWednesdayNoon);
    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_QuitCount, restored.m_QuitCount);
    EXPECT_EQ(Account().m_QuitCountByWeekday, restored.m_QuitCountByWeekday);
    EXPECT_EQ(Account().m_LastQuitCheck, kTuesdayNoon);
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 50'000u);

    // A booked game settled its stake; a stake of 0 is still outstanding.
    Account().m_QuitCount = 0;
    Layer().DoSubtractEntryPoints();
    EXPECT_TRUE(Layer().IsEntryStakeOutstandingForTesting());
    Layer().DoEndGame(OnlineGameResults{});
    EXPECT_FALSE(Layer().IsEntryStakeOutstandingForTesting());
    const OnlineAccountData booked = Account();
    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_QuitCountByWeekday, booked.m_QuitCountByWeekday);
    EXPECT_EQ(Account().m_LastQuitCheck, booked.m_LastQuitCheck);
}

TEST_F(OnlineMatchingEntryStakeTest, ARestoreWhileLoggedOffDoesNothingAndALaterOneStillCan)
{
    Account().m_PlayRecord.m_Points = 50'000;
    Account().m_QuitCount = 1;
    SetNow(kTuesdayNoon);
    Layer().DoSubtractEntryPoints();
    const OnlineAccountData taken = Account();
    m_Room.Hub().SetLoggedOn(m_Room.Id(0), false);
    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_QuitCount, taken.m_QuitCount);
    EXPECT_EQ(Account().m_QuitCountByWeekday, taken.m_QuitCountByWeekday);
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 40'000u);
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 10'000);

    m_Room.Hub().SetLoggedOn(m_Room.Id(0), true);
    Layer().DoRestoreEntryPoints();
    EXPECT_EQ(Account().m_QuitCount, 1);
    EXPECT_EQ(Account().m_PlayRecord.m_Points, 50'000u);
}

TEST_F(OnlineMatchingEntryStakeTest, TenQuitsInTheWeekKeepThePlayerOutOfNewRoomsAndEntries)
{
    SetNow(kWednesdayNoon);
    Account().m_LastQuitCheck = kWednesdayNoon;
    Account().m_QuitCountByWeekday[kMonday] = 4;
    Account().m_QuitCountByWeekday[kTuesday] = 3;
    Account().m_QuitCountByWeekday[kWednesday] = 2;
    EXPECT_FALSE(OnlineEntryStake::IsRestricted(Account()));
    // The game's quit on Wednesday makes 4 + 3 + 3.
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Counter(kWednesday), 3);
    EXPECT_TRUE(OnlineEntryStake::IsRestricted(Account()));

    // Room creation through the layer's own procedure ends restricted.
    Layer().DoLeaveRoomQuiet();
    Layer().RoomForTesting() = OnlineMatchingRoomState{};
    Layer().DoCreateRoom(HubFixtureRoom::RoomOption(kMatchingTypePlayer));
    for (int frame = 0; frame < 100 && Layer().IsBusy(); ++frame) {
        Layer().RunProcedureForTesting();
        m_Room.Pump();
    }
    EXPECT_FALSE(Layer().IsBusy());
    EXPECT_EQ(Layer().GetLastError(), OnlineMatchingImpl::kErrorRestricted);
    EXPECT_STREQ(Layer().GetImplLastErrorName(), "restricted");
    EXPECT_EQ(Layer().GetLobbyId(), 0u);

    // So does an entry the lobby answered with success.
    const std::uint64_t lobby = m_Room.LobbyId();
    Layer().RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    Layer().RoomForTesting().m_JoinLobbyId = lobby;
    constexpr std::uint32_t kEnterSuccess = 1;
    Layer().DeliverLobbyEnteredForTesting(client::LobbyEnter_t{lobby, 0, false, kEnterSuccess}, false);
    EXPECT_EQ(Layer().GetLastError(), OnlineMatchingImpl::kErrorRestricted);
    EXPECT_EQ(Layer().GetLobbyId(), 0u);

    // A restore takes Wednesday's quit back: the player may play again.
    Layer().DoRestoreEntryPoints();
    EXPECT_FALSE(OnlineEntryStake::IsRestricted(Account()));
}

// Ranked games post the rank points left after the stake, and after a
// restore, to the player-rank board.
class OnlineMatchingEntryStakeRankedTest : public OnlineMatchingEntryStakeTest {
protected:
    OnlineMatchingEntryStakeRankedTest() : OnlineMatchingEntryStakeTest(kMatchingTypeRank)
    {
        Layer().SetScoreUploaderForTesting(&m_Scores);
        OwnerSetting::GetInstance().SetOnlineIcon(42);
        for (int step = 0; step < 20 && m_Leaderboards.GetFoundCount() < SteamLeaderboardDetails::kBoardCount;
             ++step) {
            m_Leaderboards.Update();
            m_Room.Pump();
        }
        EXPECT_EQ(m_Leaderboards.GetFoundCount(), SteamLeaderboardDetails::kBoardCount);
    }
    ~OnlineMatchingEntryStakeRankedTest() override
    {
        Layer().SetScoreUploaderForTesting(nullptr);
        OwnerSetting::GetInstance().SetOnlineIcon(0);
    }

    // The local player's entry on the player-rank board: score and details.
    std::optional<std::pair<std::int32_t, std::vector<std::int32_t>>> RankEntry()
    {
        for (int step = 0; step < 20 && m_Scores.IsBusy(); ++step) m_Room.Pump();
        client::ClientUserStats& stats = Local().UserStats();
        client::ClientCallResult<client::LeaderboardScoresDownloaded_t> call(Local().Callbacks());
        std::optional<client::LeaderboardScoresDownloaded_t> answer;
        call.Set(stats.DownloadLeaderboardEntries(m_Leaderboards.GetHandle(SteamLeaderboardDetails::kBoardPlayerRank),
                                                  client::kLeaderboardRequestGlobalAroundUser, 0, 0),
                 [&](const client::LeaderboardScoresDownloaded_t& result, bool failed) {
                     if (!failed) answer = result;
                 });
        m_Room.Pump();
        if (!answer || answer->m_cEntryCount != 1) return std::nullopt;
        client::LeaderboardEntry_t entry{};
        std::vector<std::int32_t> details(8);
        if (!stats.GetDownloadedLeaderboardEntry(answer->m_hSteamLeaderboardEntries, 0, &entry, details.data(), 8)) {
            return std::nullopt;
        }
        details.resize(static_cast<std::size_t>(entry.m_cDetails));
        return std::pair{entry.m_nScore, details};
    }

    SteamLeaderboardDetails m_Leaderboards{m_Room.LocalClient(), nullptr};
    SteamReplayUploader m_Replays{m_Room.LocalClient(), m_Leaderboards, ReplayFile::GetInstance()};
    SteamScoreUploader m_Scores{m_Room.LocalClient(), m_Leaderboards, m_Replays, m_Progress, nullptr};
};

TEST_F(OnlineMatchingEntryStakeRankedTest, TheStakeAndItsRestorePostTheRankPointsWithTheIconAndNoTeam)
{
    Account().m_PlayRecord.m_RankPoints = 5'000;
    Account().m_QuitCount = 2;
    SetNow(kTuesdayNoon);
    Layer().DoSubtractEntryPoints();
    EXPECT_EQ(Layer().GetEntryStakeForTesting(), 1'000);
    // The icon and the kind; the tier (word 2) is the uploader's; no team.
    std::optional<std::pair<std::int32_t, std::vector<std::int32_t>>> entry = RankEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first, 4'000);
    ASSERT_EQ(entry->second.size(), 5u);
    EXPECT_EQ(entry->second[0], 42);
    EXPECT_EQ(entry->second[1], 3);
    EXPECT_EQ(entry->second[3], 0);
    EXPECT_EQ(entry->second[4], 0);

    Layer().DoRestoreEntryPoints();
    entry = RankEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first, 5'000);
}

} // namespace
} // namespace application
