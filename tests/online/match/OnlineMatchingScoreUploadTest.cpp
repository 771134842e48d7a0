// A ranked game's scores as the program's match layer posts them: three
// player boards on the hub's lobby service, and the monthly rank that lets
// the won game's replay be shared.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "app/online/transport/OnlineProgressSource.h"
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
using Details = SteamLeaderboardDetails;

// Plays a won ranked game to its end on a test hub and reads the boards back as the service stored
// them. The fixture gives the hub its stats schema, connects account, progress and score uploader
// to the match layer, and pumps until the boards are found. The test then ends the game, pumps
// until the uploader is idle and applies the ranks by hand, which is the step that changes the
// room's replay permission.
constexpr std::int32_t kMatchingTypeRank = 0;

// Two members with the local client at index 0, so in Win() results[0] is the local side and
// results[1] the opponent.
HubFixtureRoom::Options RankedRoom()
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_LocalIndex = 0;
    options.m_Option = HubFixtureRoom::RoomOption(kMatchingTypeRank);
    return options;
}

class OnlineMatchingScoreUploadTest : public ::testing::Test {
protected:
    OnlineMatchingScoreUploadTest()
    {
        std::string error;
        // A constructor cannot use the ASSERT macros, so a failed load is recorded by EXPECT and
        // the check below keeps the empty optional from being dereferenced.
        const std::optional<client::lobby::LobbyStatsSchema> schema =
            client::lobby::LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/online/schema.txt", error);
        EXPECT_TRUE(schema) << error;
        if (schema) m_Room.Hub().SetStatsSchema(*schema);
        m_Room.Record(1).Init({20, 21, -1});
        m_Room.EnterLayer();
        // A clock fixed at 0 keeps the monthly win count independent of the day the test runs on.
        m_Progress.SetClock([] { return std::int64_t{0}; });
        m_Progress.SetOnline(&m_Source);
        Layer().SetBookingSourcesForTesting(&m_Account, &m_Progress, nullptr);
        Layer().SetScoreUploaderForTesting(&m_Scores);
        // 42 is expected back as the first detail word of the entries. The setting lives in a
        // singleton, so the destructor puts 0 back for later tests.
        OwnerSetting::GetInstance().SetOnlineIcon(42);
        // Each step lets the boards ask and then pumps the answers. The limit of 20 turns a board
        // that is not found into a failed expectation instead of an endless loop.
        for (int step = 0; step < 20 && m_Leaderboards.GetFoundCount() < Details::kBoardCount; ++step) {
            m_Leaderboards.Update();
            m_Room.Pump();
        }
        EXPECT_EQ(m_Leaderboards.GetFoundCount(), Details::kBoardCount);
    }
    // The uploader goes before the layer.
    ~OnlineMatchingScoreUploadTest() override
    {
        // Members are destroyed in reverse order, so m_Scores goes before m_Room and its layer.
        // Clearing the pointer here keeps the layer from holding a dangling one in between.
        Layer().SetScoreUploaderForTesting(nullptr);
        OwnerSetting::GetInstance().SetOnlineIcon(0);
        ContentsStorage::GetInstance().FinishRequestNow();
    }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    client::Client& Local() { return m_Room.LocalClient(); }

    // The local side won with characters 5 and 6.
    static OnlineGameResults Win()
    {
        OnlineGameResults results;
        results[0].m_Result = OnlineGameResult::kResultWin;
        results[0].m_TeamCharacters = {5, 6, -1};
        results[0].m_Points[5].m_Point = 3'000;
        results[1].m_Result = OnlineGameResult::kResultLoss;
        results[1].m_TeamCharacters = {20, -1, -1};
        return results;
    }

    // The local player's own entry on a board: score and detail words.
    std::optional<std::pair<std::int32_t, std::vector<std::int32_t>>> OwnEntry(int board)
    {
        // The download is asynchronous: the call result stays in scope across the Pump() that runs
        // its callback. An IO failure leaves the answer empty, which ends in nullopt just as a
        // missing entry does.
        client::ClientUserStats& stats = Local().UserStats();
        client::ClientCallResult<client::LeaderboardScoresDownloaded_t> call(Local().Callbacks());
        std::optional<client::LeaderboardScoresDownloaded_t> answer;
        // The range 0 to 0 around the user covers the caller's own row alone, so any count other
        // than 1 means there is no entry.
        call.Set(stats.DownloadLeaderboardEntries(m_Leaderboards.GetHandle(board),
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
        // The buffer starts with 8 words and is cut to the stored count, so comparing it with the
        // expected vector also checks how many words were posted.
        details.resize(static_cast<std::size_t>(entry.m_cDetails));
        return std::pair{entry.m_nScore, details};
    }

    // Members are built in this order and several take references to earlier ones: the boards go
    // into m_Replays, and both go into m_Scores. Keep the order when adding a member.
    tarn_test::ScopedTarnHome m_Home;
    HubFixtureRoom m_Room{RankedRoom()};
    OnlinePlayStatistics m_Statistics;
    OnlinePlayAccountImpl m_Account{m_Room.LocalClient(), m_Statistics, false};
    OnlineProgressSource m_Source{m_Account, m_Statistics};
    GameProgress m_Progress;
    Details m_Leaderboards{m_Room.LocalClient(), nullptr};
    SteamReplayUploader m_Replays{m_Room.LocalClient(), m_Leaderboards, ReplayFile::GetInstance()};
    SteamScoreUploader m_Scores{m_Room.LocalClient(), m_Leaderboards, m_Replays, m_Progress, nullptr};
};

TEST_F(OnlineMatchingScoreUploadTest, ARankedGamePostsThePlayerBoardsAndTheMonthlyRankPermitsTheReplay)
{
    Layer().SetInGameFlag(true);
    Layer().DoEndGame(Win());
    // DoEndGame() starts the upload without finishing it. The replay wait reads 1 while the rank
    // is outstanding and 2 once ApplyRanks() has granted the permission.
    EXPECT_TRUE(m_Scores.IsBusy());
    EXPECT_EQ(Layer().GetReplayUploadWait(), 1);
    for (int step = 0; step < 20 && m_Scores.IsBusy(); ++step) m_Room.Pump();
    ASSERT_FALSE(m_Scores.IsBusy());
    // The rank reaches the room at the end of the frame.
    EXPECT_EQ(Layer().RoomForTesting().m_ReplayUploadPermission, 0);
    // Called by hand in place of the frame's end. An idle uploader alone is not enough: the
    // permission is still 0 before this call and 1 after it.
    m_Scores.ApplyRanks();
    EXPECT_EQ(Layer().RoomForTesting().m_ReplayUploadPermission, 1);
    EXPECT_EQ(Layer().GetReplayUploadWait(), 2);

    // A win at rank 0: 300 ranked points, one win this month and in all;
    // the team 5, 6 and none in the detail words.
    const std::vector<std::int32_t> details = {42, 3, 0, 6, -1};
    const std::optional<std::pair<std::int32_t, std::vector<std::int32_t>>> rank = OwnEntry(Details::kBoardPlayerRank);
    ASSERT_TRUE(rank);
    EXPECT_EQ(rank->first, 300);
    EXPECT_EQ(rank->second, details);
    const auto wins = OwnEntry(Details::kBoardTotalWins);
    ASSERT_TRUE(wins);
    EXPECT_EQ(wins->first, 1);
    const auto monthly = OwnEntry(Details::kBoardMonthlyWins);
    ASSERT_TRUE(monthly);
    EXPECT_EQ(monthly->first, 1);
    // The monthly board carries the same detail words as the rank board, while for total wins just
    // the score is checked.
    EXPECT_EQ(monthly->second, details);
}

} // namespace
} // namespace application
