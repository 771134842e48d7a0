// The services as the program runs them: the client pumped on a network
// thread of its own, the game thread asking, the ranking browse's worker
// checking the month. Run under ThreadSanitizer by scripts/test.

#include "tests/online/services/ServicesHub.h"

#include "tarn_test/WaitFor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/SteamReplayDownloader.h"

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using Details = SteamLeaderboardDetails;

bool WaitFor(const std::function<bool()>& condition)
{
    return tarn_test::WaitFor(condition, std::chrono::seconds(60));
}

// Pumps clients on a thread of its own until it goes.
class NetworkThread {
public:
    explicit NetworkThread(std::vector<client::Client*> clients)
        : m_Thread([this, clients] {
              while (!m_FlgStop.load()) {
                  for (client::Client* client : clients) client->RunCallbacks();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~NetworkThread()
    {
        m_FlgStop = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_FlgStop{false};
    std::thread m_Thread;
};

TEST(ServicesThreadTest, TheMonthIsCheckedFromAWorkerWhileTheNetworkThreadDeliversFinds)
{
    ServicesHub hub(1, kJanuary2024);
    HubPlayer& player = hub.At(0);
    Details& leaderboards = player.m_Leaderboards;
    NetworkThread network({&player.Client()});

    // The worker checks the month over and over while the game thread steps
    // the finder and the month turns.
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::thread worker([&] {
        while (!stop.load()) {
            leaderboards.CheckMonth();
            (void)leaderboards.GetHandle(Details::kBoardMonthlyWins);
            (void)leaderboards.IsFinding();
            ++checks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(WaitFor([&] {
        leaderboards.Update();
        return leaderboards.GetFoundCount() == Details::kBoardCount && !leaderboards.IsFinding();
    }));
    const std::uint64_t january = leaderboards.GetHandle(Details::kBoardMonthlyWins);
    hub.Clock().AdvanceMs(60'000);
    EXPECT_TRUE(WaitFor([&] {
        leaderboards.Update();
        return leaderboards.GetMonthlyName() == "Total Monthly Wins_2024_1" && !leaderboards.IsFinding() &&
               leaderboards.GetFoundCount() == Details::kBoardCount;
    }));
    EXPECT_TRUE(WaitFor([&] { return checks.load() > 10; }));
    stop = true;
    worker.join();
    EXPECT_NE(leaderboards.GetHandle(Details::kBoardMonthlyWins), january);
    EXPECT_EQ(player.Client().UserStats().GetLeaderboardName(leaderboards.GetHandle(Details::kBoardMonthlyWins)),
              "Total Monthly Wins_2024_1");
}

// Uploads asked for on the game thread are answered and chained on the
// network thread; the share and its re-attach run there too, and a replay
// thread downloads meanwhile.
TEST(ServicesThreadTest, UploadsSharesAndDownloadsRunWhileTheNetworkThreadPumps)
{
    ServicesHub hub(2);
    HubPlayer& sharer = hub.At(0);
    HubPlayer& reader = hub.At(1);
    ASSERT_TRUE(hub.FindAllBoards(sharer));
    ASSERT_TRUE(hub.FindAllBoards(reader));
    NetworkThread network({&sharer.Client(), &reader.Client()});

    const std::uint64_t monthly = sharer.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins);
    std::array<std::int32_t, 6> ranks{};
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        sharer.m_Scores.UploadScore(i % 2 == 0 ? monthly : 0, static_cast<std::int32_t>(i), 0, {0, 0, 0},
                                    SteamScoreUploader::kKindRanked, &ranks[i]);
    }
    EXPECT_TRUE(WaitFor([&] {
        sharer.m_Scores.ApplyRanks();
        return !sharer.m_Scores.IsBusy();
    }));
    sharer.m_Scores.ApplyRanks();
    EXPECT_EQ(ranks, (std::array<std::int32_t, 6>{1, 101, 1, 101, 1, 101}));

    PrepareUploadForm(MakePatternRecord(8));
    sharer.m_Replays.ShareFile();
    EXPECT_TRUE(WaitFor([&] { return sharer.m_Replays.GetState() == SteamReplayUploader::kStateDone; }));
    ClearReplayStore();
    const std::uint64_t file = sharer.m_Replays.GetUgcHandle();

    SteamReplayDownloader downloader(reader.Client());
    RankingReplayReadThread thread(file, &downloader);
    ASSERT_TRUE(thread.Start());
    // A monthly upload re-attaches the replay while the download runs.
    sharer.m_Scores.UploadScore(monthly, 10, 0, {0, 0, 0}, SteamScoreUploader::kKindRanked, nullptr);
    EXPECT_TRUE(WaitFor([&] { return thread.IsFinished(); }));
    EXPECT_EQ(thread.GetError(), RankingReplayReadThread::kErrorNone);
    std::optional<ReplayDownload> download = thread.TakeResult();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->m_Record.GetBytes(), MakePatternRecord(8).GetBytes());
    EXPECT_TRUE(WaitFor([&] {
        return !sharer.m_Scores.IsBusy() && sharer.m_Replays.GetState() == SteamReplayUploader::kStateDone;
    }));
    EXPECT_EQ(sharer.m_Leaderboards.GetMonthlyReplayUgc(), file);
}

} // namespace
} // namespace application::services_test
