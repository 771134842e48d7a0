// The ranking browse of a networked client in this process against
// tarn_lobby in its own, whose database the test seeded through the
// service's stores with 1,000 entries on the player-rank board and a few
// friends of the player: scrolling downloads only when the window leaves
// the cached block, and the friends view lists exactly the friends.

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/online/services/OnlineRankingBrowseImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayDownloader.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/LobbyConnection.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/QuietLoopbackPort.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/TemporaryFolder.h"
#include "tarn_test/WaitFor.h"
#include "tests/client/lobby/store/StoreBackends.h"

#include <gtest/gtest.h>

namespace application {
namespace {

namespace client = middleware::client;
namespace lobby = middleware::client::lobby;
using namespace std::chrono_literals;
using Browse = OnlineRankingBrowseImpl;
using Details = SteamLeaderboardDetails;

constexpr auto kBound = 60s;

bool WaitFor(const std::function<bool()>& condition, const std::function<void()>& step = {})
{
    return tarn_test::WaitFor(condition, kBound, step);
}

// The seeded board: 1,000 entries whose scores fall by 10 a rank, so that
// list position p holds rank p + 1. The friends' entries stand at these
// ranks; every other entry belongs to a user without an account.
constexpr int kBoard = Details::kBoardPlayerRank;
constexpr std::int32_t kEntryCount = 1000;
constexpr std::array<std::int32_t, 5> kFriendRanks = {3, 47, 200, 512, 1000};
constexpr std::uint32_t kStrangerAccountBase = 1'000'000;

std::int32_t ScoreOfRank(std::int32_t rank) { return 100'000 - 10 * (rank - 1); }
std::string FriendName(std::size_t index) { return "friend" + std::to_string(index); }

// tarn_lobby on a loopback port (a free one unless given), on the test's
// database, with the game's schema.
class LobbyProgram {
public:
    LobbyProgram(const std::string& database, const std::string& listen)
        : m_Process({TARN_LOBBY, "--listen", listen, "--database", database, "--schema",
                     std::string(TARN_DATA_DIR) + "/online/schema.txt"})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound);
        if (line) m_Address = line->substr(std::string("listening on ").size());
    }
    const std::string& Address() const { return m_Address; }
    std::optional<client::PeerEndpoint> Endpoint() const { return client::PeerEndpoint::Parse(m_Address); }
    // SIGTERM; true when it ended with exit code 0.
    bool Stop()
    {
        m_Process.Signal(SIGTERM);
        return m_Process.Wait(kBound) == std::optional<int>(0);
    }

private:
    tarn_test::PipedChildProcess m_Process;
    std::string m_Address;
};

// The player's program: a client signed in over TCP from its user folder
// (which keeps its account per service address), its boards and its
// browse.
class BrowsingPlayer {
public:
    BrowsingPlayer(const client::PeerEndpoint& service, const std::filesystem::path& folder)
    {
        client::LobbyConnection::Settings settings;
        settings.m_Service = service;
        settings.m_UserFolder = folder;
        settings.m_PersonaName = "browser";
        auto link = std::make_unique<client::LobbyConnection>(std::move(settings));
        m_Link = link.get();
        m_Client.SetLobbyLink(std::move(link));
    }

    bool WaitSignedIn()
    {
        return WaitFor([&] { return m_Link->IsSignedIn() && m_Client.User().BLoggedOn(); });
    }
    // A round trip of the link brings every answer to requests sent before
    // it; the pump delivers them, and the browse takes finished reads.
    void Pump()
    {
        m_Link->ResolvePeer(0);
        m_Client.RunCallbacks();
        m_Browse.Update();
    }
    bool FindAllBoards()
    {
        return WaitFor([&] { return m_Boards.GetFoundCount() == Details::kBoardCount; },
                       [&] {
                           m_Boards.Update();
                           Pump();
                       });
    }
    // Until no read runs or waits.
    bool Settle()
    {
        return WaitFor([&] { return !m_Browse.HasCurrentRead() && !m_Browse.HasQueuedRead(); }, [&] { Pump(); });
    }

    std::uint64_t Id() { return m_Client.User().GetSteamID(); }
    Browse& GetBrowse() { return m_Browse; }

private:
    client::LobbyConnection* m_Link = nullptr;
    client::Client m_Client;
    Details m_Boards{m_Client, nullptr};
    SteamReplayDownloader m_Replays{m_Client};
    Browse m_Browse{m_Client, m_Boards, &m_Replays};
};

// Seeds the stopped service's database through its own stores: the friends'
// accounts and friendships with the player, then the board's entries.
void SeedDatabase(const std::string& address, std::uint64_t player, std::vector<std::uint64_t>& friends)
{
    std::string error;
    {
        const std::unique_ptr<lobby::DatabaseLobbyStore> store = lobby::OpenLobbyStore(address, error);
        ASSERT_TRUE(store) << error;
        for (std::size_t i = 0; i < kFriendRanks.size(); ++i) {
            const auto seed = static_cast<std::uint8_t>(i + 1);
            const std::optional<std::uint32_t> account = store->CreateAccount(
                std::vector<std::uint8_t>(16, seed), std::vector<std::uint8_t>(32, seed), FriendName(i));
            ASSERT_TRUE(account);
            ASSERT_TRUE(store->AddFriendship(client::GetIdAccountNumber(player), *account));
            friends.push_back(store->GetUserId(*account));
        }
        ASSERT_TRUE(store->WaitUntilWritten(kBound));
    }
    const std::unique_ptr<lobby::LobbyStatsStore> stats = lobby::OpenStatsStore(address, error);
    ASSERT_TRUE(stats) << error;
    std::optional<lobby::LobbyBoard> board;
    ASSERT_TRUE(stats->FindBoard(Details::kBoardNames[kBoard], board));
    ASSERT_TRUE(board);
    for (std::int32_t rank = 1; rank <= kEntryCount; ++rank) {
        lobby::LobbyStoredEntry entry;
        entry.m_User = client::MakeUserId(kStrangerAccountBase + static_cast<std::uint32_t>(rank));
        for (std::size_t i = 0; i < kFriendRanks.size(); ++i) {
            if (kFriendRanks[i] == rank) entry.m_User = friends[i];
        }
        entry.m_Score = ScoreOfRank(rank);
        entry.m_UpdateTimeMs = 1'700'000'000'000;
        entry.m_Details = {77, 3, 5, -1, -1};
        ASSERT_TRUE(stats->WriteEntry(board->m_Handle, board->m_Sort, entry)) << rank;
    }
}

using StoreKind = tarn_test::StoreBackend::Kind;

class RankingBrowseProcessTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(RankingBrowseProcessTest, ScrollingDownloadsOnlyOutsideTheCachedBlockAndFriendsAreTheSeededOnes)
{
    const std::unique_ptr<tarn_test::StoreBackend> database = tarn_test::StoreBackend::Make(GetParam());
    if (const std::string reason = database->GetUnavailableReason(); !reason.empty()) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    tarn_test::ScopedTarnHome home;
    tarn_test::TemporaryFolder playerFolder;

    // A first run makes the database, its boards and the player's account.
    std::string address;
    std::uint64_t player = 0;
    {
        const std::unique_ptr<LobbyProgram> first = tarn_test::StartOnAQuietLoopbackPort(
            [&](const std::string& listen) { return std::make_unique<LobbyProgram>(database->GetAddress(), listen); });
        ASSERT_TRUE(first);
        address = first->Address();
        BrowsingPlayer signingUp(*first->Endpoint(), playerFolder.Path());
        ASSERT_TRUE(signingUp.WaitSignedIn());
        player = signingUp.Id();
        ASSERT_TRUE(first->Stop());
    }
    std::vector<std::uint64_t> friends;
    SeedDatabase(database->GetAddress(), player, friends);
    ASSERT_EQ(friends.size(), kFriendRanks.size());

    // The same address: the user folder keeps the player's account.
    LobbyProgram lobbyProgram(database->GetAddress(), address);
    ASSERT_TRUE(lobbyProgram.Endpoint());
    BrowsingPlayer browser(*lobbyProgram.Endpoint(), playerFolder.Path());
    ASSERT_TRUE(browser.WaitSignedIn());
    ASSERT_EQ(browser.Id(), player);
    ASSERT_TRUE(browser.FindAllBoards());
    Browse& browse = browser.GetBrowse();

    // Ten rows at a time through the first 100 positions: a read starts
    // only where the window leaves the block of 31 rows cached last.
    std::vector<std::int32_t> downloadedAt;
    for (std::int32_t position = 0; position < 100; position += 10) {
        SCOPED_TRACE(position);
        if (position == 0) {
            browse.SelectViewTable(kBoard);
        } else {
            browse.SetViewPosition(position);
        }
        if (browse.GetPendingKind() == Browse::kPendingRange) downloadedAt.push_back(position);
        ASSERT_TRUE(browser.Settle());
        ASSERT_EQ(browse.GetLastError(), 0);
        const RankingView* view = browse.GetSelectedView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_ScrollSize, kEntryCount);
        EXPECT_EQ(view->m_WindowStart, position);
        EXPECT_EQ(view->m_WindowEnd, position + 10);
        for (int row = 0; row < 10; ++row) {
            const RankingRow shown = browse.GetRow(row);
            EXPECT_EQ(shown.m_Rank, position + row + 1) << row;
            EXPECT_EQ(shown.m_Score, ScoreOfRank(position + row + 1)) << row;
        }
    }
    EXPECT_EQ(downloadedAt, (std::vector<std::int32_t>{0, 30, 50, 70, 90}));
    // A friend's row carries the friend's name.
    browse.SetViewPosition(0);
    ASSERT_TRUE(browser.Settle());
    EXPECT_EQ(browse.GetRow(2).m_PlayerName, FriendName(0));

    // The friends view: exactly the seeded friends, by rank (the player has
    // no entry).
    EXPECT_TRUE(browse.ToggleFriendFilter());
    ASSERT_EQ(browse.GetPendingKind(), Browse::kPendingFriends);
    ASSERT_TRUE(browser.Settle());
    ASSERT_EQ(browse.GetLastError(), 0);
    const RankingView* view = browse.GetSelectedView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->m_FlgFriends);
    EXPECT_EQ(view->m_ScrollSize, static_cast<std::int32_t>(kFriendRanks.size()));
    EXPECT_EQ(view->m_WindowStart, 0);
    EXPECT_EQ(view->m_WindowEnd, static_cast<std::int32_t>(kFriendRanks.size()));
    for (std::size_t i = 0; i < kFriendRanks.size(); ++i) {
        const RankingRow shown = browse.GetRow(static_cast<int>(i));
        EXPECT_EQ(shown.m_Rank, kFriendRanks[i]) << i;
        EXPECT_EQ(shown.m_PlayerName, FriendName(i)) << i;
        EXPECT_EQ(shown.m_Score, ScoreOfRank(kFriendRanks[i])) << i;
        EXPECT_EQ(shown.m_Flags & RankingRow::kFlagLocalPlayer, 0u) << i;
    }
    EXPECT_EQ(browse.GetRow(static_cast<int>(kFriendRanks.size())).m_Rank, 0);
    EXPECT_TRUE(lobbyProgram.Stop());
}

INSTANTIATE_TEST_SUITE_P(Stores, RankingBrowseProcessTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                             return std::string(tarn_test::StoreBackend::GetKindName(info.param));
                         });

} // namespace
} // namespace application
