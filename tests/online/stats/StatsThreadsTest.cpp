/*
 * Checks that results taken in on one thread reach the game thread through the end of a frame. The
 * fixture's second thread runs the client's callbacks without pause, while the test thread makes
 * requests and calls the frame hooks. The preparations are pumped by the test thread itself, so
 * the second thread may start only after them. It must be stopped before the objects whose
 * handlers it calls are destroyed.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/online/services/OnlinePlayRecordLoader.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/online/services/SteamGetPlayerEntry.h"
#include "app/online/services/SteamOverlay.h"
#include "app/online/services/SteamStats.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/FriendsRecords.h"
#include "middleware/client/MatchmakingRecords.h"
#include "middleware/client/UserStatsRecords.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tests/online/stats/GameSchemaHub.h"

namespace application {
namespace {

namespace client = middleware::client;
using Clock = std::chrono::steady_clock;

// Generous: the conditions below hold after a few pumps.
constexpr auto kPatience = std::chrono::seconds(60);

// A signed-in user whose client another thread pumps, as the online
// device's network thread does, while this thread plays the game thread.
class StatsThreadsTest : public ::testing::Test {
protected:
    // Pumps on the constructing thread, which is possible because the pumping thread doesn't exist
    // yet.
    StatsThreadsTest()
    {
        tarn_stats_test::GiveHubTheGameSchema(m_Hub);
        m_Client = std::make_unique<client::Client>(m_Hub.CreateTransport(kUserId, "player"));
        m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(kUserId));
        m_Hub.SetLoggedOn(kUserId, true);
        for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    }
    // Covers a test that ends early through an ASSERT: destroying a thread that is still joinable
    // would end the whole program.
    ~StatsThreadsTest() override { StopPumping(); }

    // To be called once per test. The stop flag isn't cleared again, so a thread started after
    // StopPumping would leave its loop at once.
    void StartPumping()
    {
        m_Pump = std::thread([this] {
            while (!m_FlgStop.load(std::memory_order_acquire)) {
                m_Client->RunCallbacks();
                std::this_thread::yield();
            }
        });
    }
    void StopPumping()
    {
        m_FlgStop.store(true, std::memory_order_release);
        // After the join the thread is no longer joinable, so a second call, as from the
        // destructor, does nothing more.
        if (m_Pump.joinable()) m_Pump.join();
    }

    // Ends game frames until `done` holds; false when it never did.
    template <class Done, class Frame>
    static bool FramesUntil(Done done, Frame frame)
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            // The frame comes before the check, because the conditions look at values that a frame
            // end hands over.
            frame();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    static constexpr std::uint64_t kUserId = client::MakeUserId(9301);

    tarn_test::ScopedTarnHome m_Home;
    client::ClientHub m_Hub;
    std::unique_ptr<client::Client> m_Client;
    std::thread m_Pump;
    std::atomic<bool> m_FlgStop{false};
};

TEST_F(StatsThreadsTest, HandlersOnThePumpingThreadHandTheGameThreadTheirResults)
{
    // Statistics and a monthly entry on the service first.
    client::ClientUserStats& stats = m_Client->UserStats();
    ASSERT_TRUE(stats.RequestCurrentStats());
    for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    // Expected twice further down: in the progress record and in the play record that the loader
    // makes from it.
    ASSERT_TRUE(stats.SetStat("rankedWins", 31));
    ASSERT_TRUE(stats.StoreStats());
    std::uint64_t board = 0;
    client::ClientCallResult<client::LeaderboardFindResult_t> find(m_Client->Callbacks());
    find.Set(stats.FindOrCreateLeaderboard("Total Monthly Wins_2024_5", client::kLeaderboardSortDescending,
                                           client::kLeaderboardDisplayNumeric),
             [&](const client::LeaderboardFindResult_t& result, bool) { board = result.m_hSteamLeaderboard; });
    for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    ASSERT_NE(board, 0u);
    client::ClientCallResult<client::LeaderboardScoreUploaded_t> upload(m_Client->Callbacks());
    // The outcome isn't checked here. Without the score of 8 on the board, the wait for the
    // monthly wins at the end would fail.
    upload.Set(stats.UploadLeaderboardScore(board, client::kLeaderboardUploadForceUpdate, 8, nullptr, 0),
               [](const client::LeaderboardScoreUploaded_t&, bool) {});
    for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();

    std::uint64_t lobby = 0;
    // A lobby of another user to be invited to.
    const std::uint64_t friendId = client::MakeUserId(9302);
    client::Client other(m_Hub.CreateTransport(friendId, "friend"));
    other.SetLobbyLink(m_Hub.CreateLobbyLink(friendId));
    m_Hub.SetLoggedOn(friendId, true);
    client::ClientCallResult<client::LobbyCreated_t> otherCreated(other.Callbacks());
    otherCreated.Set(other.Matchmaking().CreateLobby(2, 2),
                     [&](const client::LobbyCreated_t& record, bool) { lobby = record.m_ulSteamIDLobby; });
    // The other client is pumped by this thread alone; the pumping thread serves only the
    // fixture's client.
    for (int round = 0; round < 6; ++round) other.RunCallbacks();
    ASSERT_TRUE(client::IsValidLobbyId(lobby));
    // Matching type 1 lets an invitation to this lobby through; with type 0 it would be turned
    // down and the wait below would run out.
    other.Matchmaking().SetLobbyData(lobby, "matching_type", "1");
    for (int round = 0; round < 6; ++round) other.RunCallbacks();

    GameProgress progress;
    OwnerSetting settings;
    OnlineMatching matching;
    // Made before the pumping starts, so that setting them up doesn't overlap with callbacks on
    // the other thread.
    SteamStats steamStats(*m_Client, progress);
    SteamGetPlayerEntry entries(*m_Client);
    SteamFriendInvite invite(*m_Client, &matching);
    SteamOverlay overlay(*m_Client);
    OnlinePlayRecordLoader loader(entries);

    StartPumping();
    steamStats.RequestStats();
    // Posted from the game thread, but handled on the pumping thread, which looks the lobby up
    // before the invitation counts.
    m_Client->Callbacks().Post(client::GameLobbyJoinRequested_t{lobby, friendId});
    m_Hub.ActivateOverlay(kUserId, true);
    // One game frame: each hook hands over what its handlers collected since the last one.
    const auto frame = [&] {
        steamStats.OnRendererEvent(SteamStats::kApplyHook);
        entries.OnRendererEvent(SteamGetPlayerEntry::kApplyHook);
        invite.OnRendererEvent(SteamFriendInvite::kApplyHook);
        (void)overlay.IsActive();
    };
    // The two answers may arrive in either order and in different frames, so frames go on until
    // both are there.
    EXPECT_TRUE(FramesUntil([&] { return steamStats.IsReceived() && invite.GetInvitedLobbyId() != 0; }, frame));
    EXPECT_EQ(progress.GetOnlineRecord().m_RankWins, 31);
    EXPECT_EQ(invite.GetInvitedLobbyId(), lobby);

    // The loader asks on the game thread while the other thread pumps.
    ASSERT_TRUE(loader.Load(settings, progress, board));
    // The frame hook writes this value on the same thread that reads it here, so the check needs
    // no lock.
    EXPECT_TRUE(FramesUntil([&] { return loader.GetData().m_PlayRecord.m_MonthlyRankWins == 8; }, frame));
    EXPECT_EQ(loader.GetData().m_PlayRecord.m_RankWins, 31u);
    // Without an overlay on this client it never opens.
    EXPECT_FALSE(overlay.IsActive());
    // Has to come before the end of the test body, where the objects above are destroyed while
    // their handlers could still be called.
    StopPumping();
}

} // namespace
} // namespace application
