/*
 * Runs scenarios for the statistics, achievement, leaderboard and shared-file calls of a client,
 * with bodies that take the LobbyWorld they run in from the caller. A body issues a call on one
 * client, Await pumps the world until it settles and hands back the record, and FindBoard, Upload
 * and Download shape that into handles, outcomes and comparable rows. Callbacks that belong to no
 * single call are gathered by StatsLog instead. GetUserStatsCases lists the bodies with the number
 * of clients each needs, and RunUserStatsCase runs one while TARN_HOME points to a temporary
 * folder. The schema helpers at the end load the statistics schema from the data directory.
 */
#include "tests/client/UserStatsCases.h"

#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/UserStatsRecords.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/TemporaryFolder.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {

namespace {

// The callbacks of the statistics service one client hears, as lines.
class StatsLog {
public:
    // The handlers capture this, so a log has to stay where it was built; a copied or moved one
    // would still write into the first.
    explicit StatsLog(Client& client)
        : m_Received(client.Callbacks(),
                     [this](const UserStatsReceived_t& r) {
                         // The result is written as its number, so a record with result 1 becomes
                         // the line "received 1" that the cases compare with.
                         m_Lines.push_back("received " + std::to_string(r.m_eResult));
                         m_LastUser = r.m_steamIDUser;
                     }),
          m_Stored(client.Callbacks(),
                   [this](const UserStatsStored_t& r) { m_Lines.push_back("stored " + std::to_string(r.m_eResult)); }),
          m_Achievement(client.Callbacks(), [this](const UserAchievementStored_t& r) {
              m_Lines.push_back("achievement " + r.m_rgchAchievementName);
          })
    {
    }
    // Hands over the lines and leaves the log empty, so each expectation sees just what arrived
    // since the previous Take.
    std::vector<std::string> Take() { return std::exchange(m_Lines, {}); }
    // Stays 0 until a receipt arrives, and Take does not reset it.
    std::uint64_t LastUser() const { return m_LastUser; }

private:
    // Declared ahead of the callbacks so that the lines exist before a handler can run and are
    // destroyed after the handlers are gone.
    std::vector<std::string> m_Lines;
    std::uint64_t m_LastUser = 0;
    ClientCallback<UserStatsReceived_t> m_Received;
    ClientCallback<UserStatsStored_t> m_Stored;
    ClientCallback<UserAchievementStored_t> m_Achievement;
};

template <class Record>
struct Outcome {
    // Filled in on a failure too: the download of an unknown handle below checks both the flag and
    // the result code in the record.
    Record m_Record;
    bool m_FlgIoFailure = false;
};

// The result of the call `handle` of `client` once the world settled; none
// when it did not come.
template <class Record>
std::optional<Outcome<Record>> Await(LobbyWorld& world, Client& client, std::uint64_t handle)
{
    // Declared before the holder, which writes into it by reference and is therefore destroyed
    // first.
    std::optional<Outcome<Record>> outcome;
    ClientCallResult<Record> holder(client.Callbacks());
    // The call itself was issued when the caller evaluated the handle argument. The handler has to
    // be set before the pump, because the pump is what delivers the result.
    holder.Set(handle, [&](const Record& record, bool ioFailure) { outcome = Outcome<Record>{record, ioFailure}; });
    world.Pump();
    return outcome;
}

// Folds no result, an IO failure and a board not found into 0, so callers need a single check
// before they use the handle.
std::uint64_t FindBoard(LobbyWorld& world, Client& client, const std::string& name)
{
    const auto found = Await<LeaderboardFindResult_t>(world, client, client.UserStats().FindLeaderboard(name));
    if (!found || found->m_FlgIoFailure || !found->m_Record.m_bLeaderboardFound) return 0;
    return found->m_Record.m_hSteamLeaderboard;
}

std::optional<Outcome<LeaderboardScoreUploaded_t>> Upload(LobbyWorld& world, Client& client, std::uint64_t board,
                                                          std::int32_t method, std::int32_t score,
                                                          const std::vector<std::int32_t>& details = {})
{
    // With the default empty details the count is 0 and the pointer may be null.
    return Await<LeaderboardScoreUploaded_t>(
        world, client,
        client.UserStats().UploadLeaderboardScore(board, method, score, details.data(),
                                                  static_cast<std::int32_t>(details.size())));
}

// A row as "user rank score", the users named by client index.
struct Row {
    // Index of the client in the world, or -1 for a user who is none of its clients.
    int m_Client;
    std::int32_t m_Rank;
    std::int32_t m_Score;
    friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this through the namespace of Row, so a failed comparison shows "{c1 rank 1
// score 200}" instead of raw bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << "{c" << row.m_Client << " rank " << row.m_Rank << " score " << row.m_Score << "}";
}

int ClientOf(LobbyWorld& world, std::uint64_t user)
{
    // A linear search by user id, since rows name users by id while the expectations name them by
    // client index.
    for (int i = 0; i < world.Size(); ++i) {
        if (world.At(i).User().GetSteamID() == user) return i;
    }
    return -1;
}

// The rows of a download, or none when it failed.
std::optional<std::vector<Row>> Download(LobbyWorld& world, Client& client, std::uint64_t board, std::int32_t kind,
                                         std::int32_t start, std::int32_t end, std::uint64_t* entriesHandle = nullptr)
{
    const auto downloaded = Await<LeaderboardScoresDownloaded_t>(
        world, client, client.UserStats().DownloadLeaderboardEntries(board, kind, start, end));
    if (!downloaded || downloaded->m_FlgIoFailure) return std::nullopt;
    // Written only once the download has succeeded; after a failed call the caller's variable
    // keeps its old value.
    if (entriesHandle) *entriesHandle = downloaded->m_Record.m_hSteamLeaderboardEntries;
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < downloaded->m_Record.m_cEntryCount; ++i) {
        LeaderboardEntry_t entry;
        // Null and 0 ask for no detail words, which Row does not hold. One unreadable entry fails
        // the whole download rather than giving a shorter list.
        if (!client.UserStats().GetDownloadedLeaderboardEntry(downloaded->m_Record.m_hSteamLeaderboardEntries, i,
                                                              &entry, nullptr, 0)) {
            return std::nullopt;
        }
        // Rows stay in entry order, so comparing the vectors checks the sorting as well as the
        // contents.
        rows.push_back({ClientOf(world, entry.m_steamIDUser), entry.m_nGlobalRank, entry.m_nScore});
    }
    return rows;
}

// Reading, setting and storing statistics fail before the first receipt, so cases about something
// else call this first. It leaves a "received" line in a log of that client, which the caller
// takes away.
void Receive(LobbyWorld& world, Client& client)
{
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    world.Pump();
}

// ----- The cases -----

void StatisticsFetchedOncePerUser(LobbyWorld& world)
{
    Client& c0 = world.At(0);
    ClientUserStats& stats = c0.UserStats();
    StatsLog log(c0);
    // Starts at -1 so that the 0 expected later must have been written by GetStat.
    std::int32_t value = -1;
    EXPECT_FALSE(stats.GetStat("playerRank", &value)) << "before the first receipt";
    EXPECT_FALSE(stats.SetStat("playerRank", 1)) << "before the first receipt";
    EXPECT_FALSE(stats.StoreStats()) << "before the first receipt";

    ASSERT_TRUE(stats.RequestCurrentStats());
    EXPECT_FALSE(stats.GetStat("playerRank", &value)) << "the copy is the client's when its record is delivered";
    world.Pump();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"received 1"}));
    EXPECT_EQ(log.LastUser(), c0.User().GetSteamID());
    ASSERT_TRUE(stats.GetStat("playerRank", &value)) << "a statistic of the schema never set";
    EXPECT_EQ(value, 0);

    // A value set but not stored stays: later requests answer from the copy.
    ASSERT_TRUE(stats.SetStat("playerRank", 7));
    // Two requests give two callbacks, yet the value stays 7. The service was never sent the 7, so
    // a fresh fetch would have brought back 0.
    ASSERT_TRUE(stats.RequestCurrentStats());
    ASSERT_TRUE(stats.RequestCurrentStats());
    world.Pump();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"received 1", "received 1"}));
    ASSERT_TRUE(stats.GetStat("playerRank", &value));
    EXPECT_EQ(value, 7);

    // Names outside the schema.
    bool achieved = true;
    EXPECT_FALSE(stats.GetStat("noSuchStat", &value));
    EXPECT_FALSE(stats.SetStat("noSuchStat", 1));
    EXPECT_FALSE(stats.GetAchievement("no_such_achievement", &achieved));
    EXPECT_FALSE(stats.SetAchievement("no_such_achievement"));
    ASSERT_TRUE(stats.GetAchievement("yahoo", &achieved));
    EXPECT_FALSE(achieved);
}

void StoreSendsChangesAndAnnouncesNewAchievements(LobbyWorld& world)
{
    Client& c0 = world.At(0);
    Client& c1 = world.At(1);
    StatsLog log0(c0);
    StatsLog log1(c1);
    Receive(world, c0);
    Receive(world, c1);
    // Drops the receipts, so that the expectations below see only what storing causes.
    log0.Take();
    log1.Take();

    ASSERT_TRUE(c0.UserStats().SetStat("rankedWins", 12));
    ASSERT_TRUE(c0.UserStats().SetAchievement("yahoo"));
    ASSERT_TRUE(c0.UserStats().SetAchievement("strength"));
    ASSERT_TRUE(c0.UserStats().StoreStats());
    world.Pump();
    // The announcements follow the store's own line, and strength comes before yahoo although
    // yahoo was set first.
    EXPECT_EQ(log0.Take(), (std::vector<std::string>{"stored 1", "achievement strength", "achievement yahoo"}));

    // Stored already: only the statistic goes, and no achievement is new.
    ASSERT_TRUE(c0.UserStats().SetAchievement("yahoo"));
    ASSERT_TRUE(c0.UserStats().SetStat("rankedWins", 13));
    ASSERT_TRUE(c0.UserStats().StoreStats());
    world.Pump();
    EXPECT_EQ(log0.Take(), (std::vector<std::string>{"stored 1"}));

    // Each user has statistics of its own.
    std::int32_t value = -1;
    bool achieved = true;
    ASSERT_TRUE(c1.UserStats().GetStat("rankedWins", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(c1.UserStats().GetAchievement("yahoo", &achieved));
    EXPECT_FALSE(achieved);
    // The receipt of this client was taken above, so an empty log shows that neither store of the
    // other client reached it.
    EXPECT_TRUE(log1.Take().empty());
}

void BoardsFoundByNameAndMonthlyBoardCreated(LobbyWorld& world)
{
    Client& c0 = world.At(0);
    Client& c1 = world.At(1);
    const std::uint64_t rank = FindBoard(world, c0, "Player Rank");
    ASSERT_NE(rank, 0u);
    EXPECT_EQ(c0.UserStats().GetLeaderboardName(rank), "Player Rank");
    EXPECT_EQ(c1.UserStats().GetLeaderboardName(rank), "") << "only a find here names a board";

    // A missing board is a call that succeeded with found at 0, not an IO failure.
    const auto missing = Await<LeaderboardFindResult_t>(world, c0, c0.UserStats().FindLeaderboard("No Such Board"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->m_FlgIoFailure);
    EXPECT_EQ(missing->m_Record.m_bLeaderboardFound, 0);

    const auto created = Await<LeaderboardFindResult_t>(
        world, c0,
        c0.UserStats().FindOrCreateLeaderboard("Total Monthly Wins_2024_0", kLeaderboardSortDescending,
                                               kLeaderboardDisplayNumeric));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->m_Record.m_bLeaderboardFound, 1);
    // The second client finds by name the same handle the first one got from creating the board,
    // so the board is shared and not local to its creator.
    EXPECT_EQ(FindBoard(world, c1, "Total Monthly Wins_2024_0"), created->m_Record.m_hSteamLeaderboard);

    // No other board is made: neither one outside the schema nor a month
    // that cannot be.
    for (const std::string& name : {std::string(200, 'b'), std::string("Total Monthly Wins_2024_12")}) {
        // The first name matches no board of the schema. The second differs from the board created
        // above only in its last number, 12 where 0 was accepted.
        const auto refused = Await<LeaderboardFindResult_t>(
            world, c0,
            c0.UserStats().FindOrCreateLeaderboard(name, kLeaderboardSortAscending, kLeaderboardDisplayNumeric));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->m_FlgIoFailure);
        // Shortens the name of 200 letters in the failure text; the monthly one has 26 and appears
        // whole.
        EXPECT_EQ(refused->m_Record.m_bLeaderboardFound, 0) << name.substr(0, 30);
    }
}

void UploadsRankAndDownloadsRows(LobbyWorld& world)
{
    Client& c0 = world.At(0);
    Client& c1 = world.At(1);
    Client& c2 = world.At(2);
    const std::uint64_t rank = FindBoard(world, c0, "Player Rank");
    ASSERT_NE(rank, 0u);

    // The only score so far, hence rank 1. The five detail words are read back from the downloaded
    // entry further down.
    const auto first = Upload(world, c0, rank, kLeaderboardUploadForceUpdate, 100, {1, 2, 3, 4, 5});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->m_FlgIoFailure);
    EXPECT_EQ(first->m_Record.m_bSuccess, 1);
    EXPECT_EQ(first->m_Record.m_nGlobalRankNew, 1);
    ASSERT_TRUE(Upload(world, c1, rank, kLeaderboardUploadForceUpdate, 200));
    const auto third = Upload(world, c2, rank, kLeaderboardUploadForceUpdate, 150);
    ASSERT_TRUE(third);
    // 150 falls between 200 and 100, so the new rank is 2.
    EXPECT_EQ(third->m_Record.m_nGlobalRankNew, 2);

    std::uint64_t entries = 0;
    // Start and end are ranks counted from 1 with both ends included: 1 to 3 gives three rows. The
    // entries handle is kept to read single entries afterwards.
    EXPECT_EQ(Download(world, c0, rank, kLeaderboardRequestGlobal, 1, 3, &entries),
              (std::vector<Row>{{1, 1, 200}, {2, 2, 150}, {0, 3, 100}}));
    // Rows carry their detail words and their users' names.
    LeaderboardEntry_t entry;
    std::int32_t details[8] = {};
    // Entries are indexed from 0, so index 2 is the row of rank 3, client 0 with its five details.
    // Index 3 is past the end and is refused.
    ASSERT_TRUE(c0.UserStats().GetDownloadedLeaderboardEntry(entries, 2, &entry, details, 8));
    EXPECT_EQ(entry.m_cDetails, 5);
    EXPECT_EQ(std::vector<std::int32_t>(details, details + 5), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(entry.m_hUGC, kUgcHandleInvalid);
    EXPECT_FALSE(c0.UserStats().GetDownloadedLeaderboardEntry(entries, 3, &entry, nullptr, 0));
    EXPECT_EQ(c0.Friends().GetFriendPersonaName(c1.User().GetSteamID()), "player1");

    EXPECT_EQ(Download(world, c0, rank, kLeaderboardRequestGlobal, 2, 3), (std::vector<Row>{{2, 2, 150}, {0, 3, 100}}));
    // Here start and end are offsets from the caller's own rank. Client 0 has rank 3, so 0 to 0 is
    // its row alone; client 2 has rank 2, so -1 to 1 covers ranks 1 to 3.
    EXPECT_EQ(Download(world, c0, rank, kLeaderboardRequestGlobalAroundUser, 0, 0), (std::vector<Row>{{0, 3, 100}}));
    EXPECT_EQ(Download(world, c2, rank, kLeaderboardRequestGlobalAroundUser, -1, 1),
              (std::vector<Row>{{1, 1, 200}, {2, 2, 150}, {0, 3, 100}}));
    world.MakeFriends(0, 2);
    world.Pump();
    // Gives the caller and its friend with their global ranks 2 and 3, not renumbered from 1.
    // Client 1 is left out, and the range 0 to 0 does not cut the list to one row.
    EXPECT_EQ(Download(world, c0, rank, kLeaderboardRequestFriends, 0, 0),
              (std::vector<Row>{{2, 2, 150}, {0, 3, 100}}));

    // ForceUpdate takes a worse score; KeepBest keeps the better on either sort.
    ASSERT_TRUE(Upload(world, c1, rank, kLeaderboardUploadForceUpdate, 50));
    // Client 1 drops from 200 to 50 and so from rank 1 to rank 3, which moves the other two up by
    // one.
    EXPECT_EQ(Download(world, c0, rank, kLeaderboardRequestGlobal, 1, 3),
              (std::vector<Row>{{2, 1, 150}, {0, 2, 100}, {1, 3, 50}}));
    // Client 2 holds 150 on a board where higher is better, so 120 changes nothing.
    const auto worse = Upload(world, c2, rank, kLeaderboardUploadKeepBest, 120);
    ASSERT_TRUE(worse);
    EXPECT_EQ(worse->m_Record.m_bScoreChanged, 0);
    // On this board lower is better: after 500, a 600 is not kept and a 400 is.
    const std::uint64_t times = FindBoard(world, c0, "Time Attack_General");
    ASSERT_NE(times, 0u);
    ASSERT_TRUE(Upload(world, c0, times, kLeaderboardUploadKeepBest, 500));
    const auto slower = Upload(world, c0, times, kLeaderboardUploadKeepBest, 600);
    ASSERT_TRUE(slower);
    EXPECT_EQ(slower->m_Record.m_bScoreChanged, 0);
    const auto faster = Upload(world, c0, times, kLeaderboardUploadKeepBest, 400);
    ASSERT_TRUE(faster);
    EXPECT_EQ(faster->m_Record.m_bScoreChanged, 1);
    // The range may reach past the last row: 1 to 10 gives the one row there is.
    EXPECT_EQ(Download(world, c0, times, kLeaderboardRequestGlobal, 1, 10), (std::vector<Row>{{0, 1, 400}}));
}

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes, which could hide a misplaced chunk. The i / 251 term
    // shifts the pattern as it goes: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void SharedFileAttachedAndDownloaded(LobbyWorld& world)
{
    Client& c0 = world.At(0);
    Client& c1 = world.At(1);
    Client& c2 = world.At(2);
    // More than one chunk of the wire.
    const std::vector<std::uint8_t> bytes = Pattern(70000);
    ASSERT_TRUE(c0.Storage().FileWrite("tarn/REPLAY_dummy.INF", bytes.data(), static_cast<std::int32_t>(bytes.size())));
    const auto shared =
        Await<RemoteStorageFileShareResult_t>(world, c0, c0.UserStats().FileShare("tarn/REPLAY_dummy.INF"));
    ASSERT_TRUE(shared);
    ASSERT_FALSE(shared->m_FlgIoFailure);
    ASSERT_EQ(shared->m_Record.m_eResult, kResultOk);
    const std::uint64_t file = shared->m_Record.m_hFile;
    ASSERT_NE(file, 0u);
    ASSERT_NE(file, kUgcHandleInvalid);

    const std::uint64_t board = FindBoard(world, c0, "Player Rank");
    ASSERT_NE(board, 0u);
    // An attach needs an entry of the caller's own on the board, so the score is uploaded first.
    ASSERT_TRUE(Upload(world, c0, board, kLeaderboardUploadForceUpdate, 10));
    const auto attached = Await<LeaderboardUGCSet_t>(world, c0, c0.UserStats().AttachLeaderboardUGC(board, file));
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->m_Record.m_eResult, kResultOk);
    EXPECT_EQ(attached->m_Record.m_hSteamLeaderboard, board);

    // Another user finds it on the entry and reads it.
    std::uint64_t entries = 0;
    ASSERT_TRUE(Download(world, c1, board, kLeaderboardRequestGlobal, 1, 1, &entries));
    LeaderboardEntry_t entry;
    ASSERT_TRUE(c1.UserStats().GetDownloadedLeaderboardEntry(entries, 0, &entry, nullptr, 0));
    EXPECT_EQ(entry.m_hUGC, file);
    const auto downloaded = Await<RemoteStorageDownloadUGCResult_t>(world, c1, c1.UserStats().UGCDownload(file, 0));
    ASSERT_TRUE(downloaded);
    ASSERT_FALSE(downloaded->m_FlgIoFailure);
    EXPECT_EQ(downloaded->m_Record.m_eResult, kResultOk);
    EXPECT_EQ(downloaded->m_Record.m_nSizeInBytes, 70000);
    EXPECT_EQ(downloaded->m_Record.m_ulSteamIDOwner, c0.User().GetSteamID());
    EXPECT_EQ(downloaded->m_Record.m_nAppID, c1.Utils().GetAppID());
    std::vector<std::uint8_t> read(70000);
    EXPECT_EQ(c1.UserStats().UGCRead(file, read.data(), 1000, 0, kUgcReadContinueReading), 1000);
    // Asks for 80000 bytes but 70000 - 1000 = 69000 remain, and the count is cut to that, so the
    // write ends exactly at the end of the buffer. The close flag makes the next read return 0.
    EXPECT_EQ(c1.UserStats().UGCRead(file, read.data() + 1000, 80000, 1000, kUgcReadClose), 69000);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(c1.UserStats().UGCRead(file, read.data(), 10, 0, kUgcReadContinueReading), 0) << "closed";

    // Refusals: another user's file, an attach without an own entry, a file
    // that is not stored, a handle the service never gave.
    ASSERT_TRUE(Upload(world, c1, board, kLeaderboardUploadForceUpdate, 5));
    const auto foreign = Await<LeaderboardUGCSet_t>(world, c1, c1.UserStats().AttachLeaderboardUGC(board, file));
    ASSERT_TRUE(foreign);
    EXPECT_NE(foreign->m_Record.m_eResult, kResultOk);
    ASSERT_TRUE(c2.Storage().FileWrite("tarn/c2.bin", bytes.data(), 10));
    // Client 2 shares a file of its own, which leaves the missing entry as the reason for the
    // refusal.
    const auto own = Await<RemoteStorageFileShareResult_t>(world, c2, c2.UserStats().FileShare("tarn/c2.bin"));
    ASSERT_TRUE(own);
    ASSERT_EQ(own->m_Record.m_eResult, kResultOk);
    const auto noEntry =
        Await<LeaderboardUGCSet_t>(world, c2, c2.UserStats().AttachLeaderboardUGC(board, own->m_Record.m_hFile));
    ASSERT_TRUE(noEntry);
    EXPECT_NE(noEntry->m_Record.m_eResult, kResultOk);
    const auto missing = Await<RemoteStorageFileShareResult_t>(world, c2, c2.UserStats().FileShare("tarn/none"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->m_Record.m_eResult, kResultFileNotFound);
    const auto unknown = Await<RemoteStorageDownloadUGCResult_t>(world, c1, c1.UserStats().UGCDownload(12345, 0));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->m_FlgIoFailure);
    EXPECT_EQ(unknown->m_Record.m_eResult, kResultFileNotFound);
    EXPECT_EQ(Download(world, c1, board, kLeaderboardRequestGlobal, 1, 1),
              (std::vector<Row>{{0, 1, 10}})) << "the refused attaches changed nothing";
}

} // namespace

// The number in each row is how many clients the body reaches for, so the world passed to it must
// hold at least that many: 3 means At(0) to At(2). The table is built on the first call and lives
// on, so references into it stay valid.
const std::vector<UserStatsCase>& GetUserStatsCases()
{
    static const std::vector<UserStatsCase> cases = {
        {"StatisticsFetchedOncePerUser", 1, StatisticsFetchedOncePerUser},
        {"StoreSendsChangesAndAnnouncesNewAchievements", 2, StoreSendsChangesAndAnnouncesNewAchievements},
        {"BoardsFoundByNameAndMonthlyBoardCreated", 2, BoardsFoundByNameAndMonthlyBoardCreated},
        {"UploadsRankAndDownloadsRows", 3, UploadsRankAndDownloadsRows},
        {"SharedFileAttachedAndDownloaded", 3, SharedFileAttachedAndDownloaded},
    };
    return cases;
}

void RunUserStatsCase(LobbyWorld& world, const UserStatsCase& statsCase)
{
    // Lives until the body returns, also when an ASSERT leaves it early, so TARN_HOME is put back
    // after each case.
    ScopedStorageFolder storage;
    statsCase.m_Run(world);
}

ScopedStorageFolder::ScopedStorageFolder()
{
    // Copied into a string because the setenv that follows may invalidate the pointer from getenv.
    // m_Old stays empty when the variable was not set.
    if (const char* old = std::getenv("TARN_HOME")) m_Old = old;
    ::setenv("TARN_HOME", m_Folder.Path().c_str(), 1);
}

// Tells a variable that was unset from one that was set to an empty text, and restores either. The
// environment belongs to the whole process, so overlapping scopes must end in reverse order.
// Members are destroyed after this body, so TARN_HOME no longer names m_Folder when that goes.
ScopedStorageFolder::~ScopedStorageFolder()
{
    if (m_Old) {
        ::setenv("TARN_HOME", m_Old->c_str(), 1);
    } else {
        ::unsetenv("TARN_HOME");
    }
}

std::string GameSchemaPath()
{
    return std::string(TARN_DATA_DIR) + "/" + lobby::LobbyStatsSchema::kFileName;
}

lobby::LobbyStatsSchema LoadGameSchema()
{
    std::string error;
    std::optional<lobby::LobbyStatsSchema> schema = lobby::LobbyStatsSchema::Load(GameSchemaPath(), error);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. A failed
    // load marks the test as failed with the loader's message, and the caller goes on with an
    // empty schema.
    EXPECT_TRUE(schema) << error;
    return schema ? std::move(*schema) : lobby::LobbyStatsSchema{};
}

} // namespace middleware::client::test
