/*
 * Runs the shared table of statistics cases on the in-process hub, then tests what needs a hand on
 * the hub's clock, delays and log-on state. The worlds built here give their hub the game's
 * schema, and the parameterised suite picks its cases by index. The other tests follow one rhythm:
 * issue a call, hold its handle in a Result, move the hub's clock where time matters, and pump.
 * Outcomes are read after the pump, because that is when they are delivered.
 */
#include "tests/client/HubLobbyWorld.h"
#include "tests/client/UserStatsCases.h"

#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/UserStatsRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

// Loaded at the first call and kept until the program ends, so the address handed to each hub
// stays valid for as long as any world lives.
const lobby::LobbyStatsSchema& GameSchema()
{
    static const lobby::LobbyStatsSchema schema = LoadGameSchema();
    return schema;
}

// Clients of one in-process hub that keeps the game's schema.
class HubStatsWorld final : public HubLobbyWorld {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a value,
    // which a constructor cannot do.
    explicit HubStatsWorld(int clients) : HubLobbyWorld(clients, &GameSchema()) { EXPECT_TRUE(TookSchema()); }
};

// The parameter is an index into the case table, not the case itself.
class UserStatsHubCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UserStatsHubCaseTest, RunsOnTheHub)
{
    const UserStatsCase& statsCase = GetUserStatsCases().at(GetParam());
    HubStatsWorld world(statsCase.m_Clients);
    RunUserStatsCase(world, statsCase);
}

// Range leaves out its end, so the indexes run from 0 to size - 1 and at() stays in bounds.
INSTANTIATE_TEST_SUITE_P(Table, UserStatsHubCaseTest, ::testing::Range<std::size_t>(0, GetUserStatsCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and wants them unique, so each m_Name in the table has to keep to
                             // that.
                             return std::string(GetUserStatsCases().at(info.param).m_Name);
                         });

// The outcome of one call, taken at the pump.
template <class Record>
class Result {
public:
    // The callback writes through this, so the object has to stay in place from the call until the
    // pump that delivers.
    Result(Client& client, std::uint64_t handle) : m_Holder(client.Callbacks())
    {
        m_Holder.Set(handle, [this](const Record& record, bool ioFailure) {
            m_Record = record;
            m_FlgIoFailure = ioFailure;
        });
    }
    bool Came() const { return m_Record.has_value(); }
    // Valid only once Came() is true; before that there is no record to refer to.
    const Record& Get() const { return *m_Record; }
    bool IoFailure() const { return m_FlgIoFailure; }

private:
    ClientCallResult<Record> m_Holder;
    std::optional<Record> m_Record;
    bool m_FlgIoFailure = false;
};

// ----- What only the hub can show: its clock, its delays, its hooks -----

TEST(UserStatsHubTest, TheServiceClockIsSettableAndMovesWithTheHub)
{
    HubStatsWorld world(1);
    constexpr std::uint32_t kJanuary2024 = 1704067200; // 2024-01-01 00:00:00 UTC
    world.Hub().SetServerTime(kJanuary2024);
    EXPECT_EQ(world.At(0).Utils().GetServerRealTime(), kJanuary2024);
    world.Hub().AdvanceMs(2500);
    // The clock counts whole seconds: 2500 ms move it by 2, and the half second does not show.
    EXPECT_EQ(world.At(0).Utils().GetServerRealTime(), kJanuary2024 + 2);
}

TEST(UserStatsHubTest, TheOverlayOpensOnlyThroughTheHubHook)
{
    HubStatsWorld world(2);
    Client& c0 = world.At(0);
    EXPECT_FALSE(c0.Utils().IsOverlayEnabled());
    EXPECT_EQ(c0.Utils().GetAppID(), ClientUtils::kAppId);
    std::vector<int> heard;
    ClientCallback<GameOverlayActivated_t> overlay(
        c0.Callbacks(), [&](const GameOverlayActivated_t& r) { heard.push_back(r.m_bActive); });
    // The delay is set for client 0 alone, so the first pump, with the hub's clock unmoved, must
    // deliver nothing.
    world.Hub().SetLobbyDelayMs(world.Id(0), 100);
    world.Hub().ActivateOverlay(world.Id(0), true);
    world.Pump();
    EXPECT_TRUE(heard.empty()) << "after the client's delay";
    world.Hub().AdvanceMs(100);
    // Client 1's overlay is opened as well, to show that client 0 does not hear of it: the list
    // ends with two entries, not three.
    world.Hub().ActivateOverlay(world.Id(1), true);
    world.Hub().ActivateOverlay(world.Id(0), false);
    world.Hub().AdvanceMs(100);
    // Both of client 0's events are due by now, the first since the earlier 100 ms step; one pump
    // delivers them in the order they were made.
    world.Pump();
    EXPECT_EQ(heard, (std::vector<int>{1, 0}));
}

// Calls that cannot go out fail at the next pump and leave the service as
// it was; the statistics are not requested at all.
TEST(UserStatsHubTest, LoggedOffCallsFailAndSendNothing)
{
    HubStatsWorld world(1);
    Client& c0 = world.At(0);
    world.Disconnect(0);
    world.Pump();
    // This request reports failure through its return value, while the leaderboard call below
    // still gives a handle and fails through its record.
    EXPECT_FALSE(c0.UserStats().RequestCurrentStats());
    Result<LeaderboardFindResult_t> created(
        c0, c0.UserStats().FindOrCreateLeaderboard("Offline Board", kLeaderboardSortDescending,
                                                   kLeaderboardDisplayNumeric));
    EXPECT_FALSE(created.Came()) << "only the pump delivers";
    world.Pump();
    ASSERT_TRUE(created.Came());
    EXPECT_TRUE(created.IoFailure());

    world.Hub().SetLoggedOn(world.Id(0), true);
    world.Pump();
    // Looked up after logging on again: had the offline call been queued and sent later, the board
    // would now exist.
    Result<LeaderboardFindResult_t> found(c0, c0.UserStats().FindLeaderboard("Offline Board"));
    world.Pump();
    ASSERT_TRUE(found.Came());
    EXPECT_EQ(found.Get().m_bLeaderboardFound, 0) << "the offline call reached nobody";
}

TEST(UserStatsHubTest, UnansweredAndLostCallsFailWithTheirIoFailureFlag)
{
    struct Case {
        const char* name;
        std::int64_t delayMs; // the client's one-way time to the service
        bool logOffWhileOut;
        std::int64_t advanceMs;
        std::int32_t receivedResult;
    };
    // In the first row the request needs 20 s to reach the service, so the answer timeout passes
    // first. In the second nothing is delayed; the client is logged off before any pump could
    // deliver an answer.
    const Case cases[] = {
        {"no answer in 10 s", 20000, false, ClientUserStats::kAnswerTimeoutMs, kResultTimeout},
        {"the service lost", 0, true, 0, kResultNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubStatsWorld world(1);
        Client& c0 = world.At(0);
        world.Hub().SetLobbyDelayMs(world.Id(0), c.delayMs);
        std::vector<std::int32_t> received;
        ClientCallback<UserStatsReceived_t> heard(
            c0.Callbacks(), [&](const UserStatsReceived_t& r) { received.push_back(r.m_eResult); });
        ASSERT_TRUE(c0.UserStats().RequestCurrentStats());
        // Two calls are out together, so one loss checks both ways of reporting it: a result code
        // in the statistics record and the failure flag of a call result.
        Result<LeaderboardFindResult_t> find(c0, c0.UserStats().FindLeaderboard("Player Rank"));
        if (c.logOffWhileOut) world.Hub().SetLoggedOn(world.Id(0), false);
        world.Hub().AdvanceMs(c.advanceMs);
        world.Pump();
        ASSERT_TRUE(find.Came());
        EXPECT_TRUE(find.IoFailure());
        EXPECT_EQ(received, (std::vector<std::int32_t>{c.receivedResult}));
        // A failed fetch is fetched again by the next request.
        world.Hub().SetLoggedOn(world.Id(0), true);
        world.Hub().SetLobbyDelayMs(world.Id(0), 0);
        // 40 s is the first row's 20 s delay there and back. A late answer to the request given up
        // on would have come by then, and the clear below drops any record it caused.
        world.Hub().AdvanceMs(40000);
        world.Pump();
        received.clear();
        ASSERT_TRUE(c0.UserStats().RequestCurrentStats());
        world.Pump();
        EXPECT_EQ(received, (std::vector<std::int32_t>{kResultOk}));
        std::int32_t value = -1;
        EXPECT_TRUE(c0.UserStats().GetStat("playerRank", &value));
    }
}

// The newest 64 downloaded files are kept, each by its handle.
TEST(UserStatsHubTest, TheLast64FilesAreKept)
{
    ScopedStorageFolder storage;
    HubStatsWorld world(1);
    Client& c0 = world.At(0);
    std::vector<std::uint64_t> files;
    // One more than is kept, so exactly the first file has to make room.
    for (std::size_t i = 0; i < ClientUserStats::kKeptDownloads + 1; ++i) {
        const std::string name = "tarn/f" + std::to_string(i);
        // Each file holds its own index as its single byte, which later tells whether a handle
        // still leads to its own file.
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(c0.Storage().FileWrite(name, &byte, 1));
        Result<RemoteStorageFileShareResult_t> shared(c0, c0.UserStats().FileShare(name));
        world.Pump();
        ASSERT_TRUE(shared.Came());
        Result<RemoteStorageDownloadUGCResult_t> downloaded(c0, c0.UserStats().UGCDownload(shared.Get().m_hFile, 0));
        world.Pump();
        ASSERT_TRUE(downloaded.Came());
        ASSERT_FALSE(downloaded.IoFailure());
        files.push_back(shared.Get().m_hFile);
    }
    std::uint8_t byte = 0xFF;
    // The oldest file is gone, so the read yields 0 bytes; the loop below then expects 1 byte from
    // each of the others.
    EXPECT_EQ(c0.UserStats().UGCRead(files.front(), &byte, 1, 0, kUgcReadContinueReading), 0);
    for (std::size_t i = 1; i < files.size(); ++i) {
        ASSERT_EQ(c0.UserStats().UGCRead(files[i], &byte, 1, 0, kUgcReadContinueReading), 1);
        EXPECT_EQ(byte, static_cast<std::uint8_t>(i));
    }
}

// The newest 64 downloads of rows are kept, each by its handle.
TEST(UserStatsHubTest, TheLast64DownloadsAreKept)
{
    HubStatsWorld world(1);
    Client& c0 = world.At(0);
    Result<LeaderboardFindResult_t> find(c0, c0.UserStats().FindLeaderboard("Player Rank"));
    world.Pump();
    ASSERT_TRUE(find.Came());
    const std::uint64_t board = find.Get().m_hSteamLeaderboard;
    const std::int32_t details[1] = {9};
    Result<LeaderboardScoreUploaded_t> upload(
        c0, c0.UserStats().UploadLeaderboardScore(board, kLeaderboardUploadForceUpdate, 77, details, 1));
    // The score has to be on the board before the downloads start, since each of them asks for
    // rank 1.
    world.Pump();
    std::vector<std::uint64_t> handles;
    for (std::size_t i = 0; i < ClientUserStats::kKeptDownloads + 1; ++i) {
        // Each round asks for the same row, yet each download counts by itself: the first handle
        // must be dropped although its row equals the later ones.
        Result<LeaderboardScoresDownloaded_t> rows(
            c0, c0.UserStats().DownloadLeaderboardEntries(board, kLeaderboardRequestGlobal, 1, 1));
        world.Pump();
        ASSERT_TRUE(rows.Came());
        handles.push_back(rows.Get().m_hSteamLeaderboardEntries);
    }
    LeaderboardEntry_t entry;
    EXPECT_FALSE(c0.UserStats().GetDownloadedLeaderboardEntry(handles.front(), 0, &entry, nullptr, 0));
    for (std::size_t i = 1; i < handles.size(); ++i) {
        ASSERT_TRUE(c0.UserStats().GetDownloadedLeaderboardEntry(handles[i], 0, &entry, nullptr, 0));
        EXPECT_EQ(entry.m_nScore, 77);
    }
}

} // namespace
} // namespace middleware::client::test
