/*
 * Tests the statistics client against answers written by hand, with no hub, socket or running
 * clock. The scripted link records what the client sends and passes the test's answer straight to
 * the events object the client attached. A typical test issues a call, answers the latest recorded
 * request, pumps once and looks at the record or at the client's copy. Other checks read the
 * recorded requests themselves, to see what was sent or that nothing was.
 */
#include "tests/client/UserStatsCases.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/UserStatsRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

// A lobby link whose statistics answers the test writes by hand: what a
// broken or hostile service could send, and what reaches the service.
class ScriptedLink final : public LobbyLink {
public:
    // The lobby, chat and ticket calls do nothing: the tests here use the link for statistics
    // alone.
    void Attach(LobbyLinkEvents*) override {}
    void CreateLobby(std::uint64_t, std::int32_t, std::int32_t) override {}
    void JoinLobby(std::uint64_t, std::uint64_t) override {}
    void SearchLobbies(std::uint64_t, const lobby::LobbySearch&) override {}
    void RequestLobbyData(std::uint64_t, std::uint64_t) override {}
    void LeaveLobby(std::uint64_t) override {}
    void SetLobbyData(std::uint64_t, const std::string&, const std::string&) override {}
    void SetMemberData(std::uint64_t, const std::string&, const std::string&) override {}
    void SendChat(std::uint64_t, const std::vector<std::uint8_t>&) override {}
    void RegisterTicket(const std::vector<std::uint8_t>&, std::uint64_t) override {}
    void CancelTicket(const std::vector<std::uint8_t>&) override {}
    void CheckTicket(const std::vector<std::uint8_t>&, std::uint64_t) override {}
    // The pointer is kept but not owned; Answer calls through it, so it has to be set before the
    // first answer.
    void AttachUserStats(UserStatsLinkEvents* events) override { m_Events = events; }
    // Nothing is answered here. A request stays out until the test calls Answer, which lets a test
    // look at the client in between.
    void RequestUserStats(std::uint64_t call, UserStatsRequest request) override
    {
        m_Requests.emplace_back(call, std::move(request));
    }
    std::optional<std::int64_t> GetRoundTripMs() const override { return 0; }
    std::optional<std::uint32_t> GetServerRealTime() const override { return 0; }
    // Time stands still on this link, so no timeout measured by it can run out while a test holds
    // an answer back.
    std::int64_t NowMs() const override { return 0; }

    // Answers the last request.
    void Answer(std::optional<UserStatsAnswer> answer)
    {
        // A fatal assertion in a helper leaves only the helper; the test goes on and fails at its
        // own checks.
        ASSERT_FALSE(m_Requests.empty());
        // An empty answer stands for a service lost before it answered. The answer is handed over
        // at once, but the caller's record still waits for RunCallbacks.
        m_Events->OnUserStatsAnswer(m_Requests.back().first, std::move(answer));
    }
    // Needs at least one request. The reference, and any pointer taken into it, may be invalid
    // after the next request, because the vector can move its elements when it grows.
    const UserStatsRequest& LastRequest() const { return m_Requests.back().second; }
    std::size_t RequestCount() const { return m_Requests.size(); }

private:
    UserStatsLinkEvents* m_Events = nullptr;
    // Entries are not removed when answered, so the count covers all requests sent since the link
    // was made.
    std::vector<std::pair<std::uint64_t, UserStatsRequest>> m_Requests;
};

// A logged-on client on a scripted link.
struct ScriptedClient {
    // The link passes to the client, and the raw pointer kept beside it stays good while the
    // client holds that link.
    ScriptedClient()
    {
        auto owned = std::make_unique<ScriptedLink>();
        m_Link = owned.get();
        m_Client.SetLobbyLink(std::move(owned));
        m_Client.User().SetLoggedOn(true);
    }
    Client m_Client;
    ScriptedLink* m_Link = nullptr;
};

template <class Record>
struct Outcome {
    Record m_Record;
    bool m_FlgIoFailure = false;
};

// Pumps once and returns what came for this handle, or nothing. The holder may be set after the
// answer was given, because records are delivered at the pump; it ends with this function, so a
// later record would not be seen.
template <class Record>
std::optional<Outcome<Record>> Deliver(Client& client, std::uint64_t handle)
{
    std::optional<Outcome<Record>> outcome;
    ClientCallResult<Record> holder(client.Callbacks());
    holder.Set(handle, [&](const Record& record, bool ioFailure) { outcome = Outcome<Record>{record, ioFailure}; });
    client.RunCallbacks();
    return outcome;
}

// The user and the score follow from the rank: rank 1 gives user 1 with score 99, rank 3 gives
// user 3 with score 97. The details are that many words, each of value 1.
LeaderboardRow MakeRow(std::int32_t rank, std::size_t details = 0)
{
    return LeaderboardRow{MakeUserId(static_cast<std::uint32_t>(rank)), rank, 100 - rank,
                          std::vector<std::int32_t>(details, 1), kUgcHandleInvalid, "row"};
}

constexpr std::uint64_t kBoard = 42;

// Rows beyond what was asked, or of another board, or with more detail
// words than an entry holds, fail the download with nothing kept.
TEST(UserStatsBadInputTest, ADownloadBreakingWhatWasAskedFails)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        std::int32_t start;
        std::int32_t end;
        // The board named in the answer; the call itself goes to kBoard in each row.
        std::uint64_t answeredBoard;
        std::vector<LeaderboardRow> rows;
        bool failed;
    };
    // A range allows end - start + 1 rows: 1 to 3 allows three, so a fourth breaks it, and 0 to 0
    // around the user allows just the own row. For friends the two numbers set no such bound, and
    // the limit is 100 rows. The rows come in pairs at the edge for details and friends: 64 words
    // pass and 65 fail, 100 rows pass and 101 fail.
    const Case cases[] = {
        {"three asked, three come", kLeaderboardRequestGlobal, 1, 3, kBoard, {MakeRow(1), MakeRow(2), MakeRow(3)},
         false},
        {"three asked, four come", kLeaderboardRequestGlobal, 1, 3, kBoard,
         {MakeRow(1), MakeRow(2), MakeRow(3), MakeRow(4)}, true},
        {"the own row asked, two come", kLeaderboardRequestGlobalAroundUser, 0, 0, kBoard, {MakeRow(1), MakeRow(2)},
         true},
        {"another board's rows", kLeaderboardRequestGlobal, 1, 3, kBoard + 1, {MakeRow(1)}, true},
        {"64 detail words", kLeaderboardRequestGlobal, 1, 1, kBoard, {MakeRow(1, 64)}, false},
        {"65 detail words", kLeaderboardRequestGlobal, 1, 1, kBoard, {MakeRow(1, 65)}, true},
        {"friends: 100 rows", kLeaderboardRequestFriends, 0, 0, kBoard, std::vector<LeaderboardRow>(100, MakeRow(1)),
         false},
        {"friends: 101 rows", kLeaderboardRequestFriends, 0, 0, kBoard, std::vector<LeaderboardRow>(101, MakeRow(1)),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient scripted;
        Client& client = scripted.m_Client;
        const std::uint64_t call = client.UserStats().DownloadLeaderboardEntries(kBoard, c.kind, c.start, c.end);
        // The call must be issued, so that a failure seen below comes from the answer and not from
        // refused arguments.
        ASSERT_NE(call, 0u);
        scripted.m_Link->Answer(EntriesAnswer{kResultOk, c.answeredBoard, c.rows});
        const auto outcome = Deliver<LeaderboardScoresDownloaded_t>(client, call);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->m_FlgIoFailure, c.failed);
        LeaderboardEntry_t entry;
        // Entry 0 must be readable exactly when the download passed; each passing case has at
        // least one row, so the index is in range.
        EXPECT_EQ(client.UserStats().GetDownloadedLeaderboardEntry(outcome->m_Record.m_hSteamLeaderboardEntries, 0,
                                                                   &entry, nullptr, 0),
                  !c.failed);
    }
}

// A file above 1 MiB, or another file than the one asked for, fails the
// download; nothing can be read.
TEST(UserStatsBadInputTest, ADownloadAbove1MiBOrOfAnotherFileFails)
{
    constexpr std::uint64_t kFile = 0x1234;
    struct Case {
        const char* name;
        std::uint64_t answeredFile;
        std::size_t size;
        bool failed;
    };
    // The edge is exact: 1048576 bytes pass and 1048577 fail. The last row has only 10 bytes, so
    // its failure can come from nothing but the other handle.
    const Case cases[] = {
        {"1 MiB", kFile, std::size_t{1} << 20, false},
        {"1 MiB and a byte", kFile, (std::size_t{1} << 20) + 1, true},
        {"another file", kFile + 1, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient scripted;
        Client& client = scripted.m_Client;
        const std::uint64_t call = client.UserStats().UGCDownload(kFile, 0);
        ASSERT_NE(call, 0u);
        scripted.m_Link->Answer(
            FileDownloadAnswer{kResultOk, c.answeredFile, MakeUserId(7), "f", std::vector<std::uint8_t>(c.size, 5)});
        const auto outcome = Deliver<RemoteStorageDownloadUGCResult_t>(client, call);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->m_FlgIoFailure, c.failed);
        std::uint8_t byte = 0;
        // Read by the handle that was asked for, so a wrong file kept under that handle would show
        // as 1 byte instead of 0.
        EXPECT_EQ(client.UserStats().UGCRead(kFile, &byte, 1, 0, kUgcReadContinueReading), c.failed ? 0 : 1);
    }
}

// Answers of the wrong kind, a share answered without a handle, and a
// service lost before it answered: the call fails with its flag.
TEST(UserStatsBadInputTest, AnswersThatCannotBeTakenFailTheCall)
{
    {
        ScriptedClient scripted;
        const std::uint64_t call = scripted.m_Client.UserStats().FindLeaderboard("Player Rank");
        // An answer to a different question, though with a good result code: the kind of the
        // answer has to be checked before its result counts.
        scripted.m_Link->Answer(UgcAttachAnswer{kResultOk, 1});
        const auto outcome = Deliver<LeaderboardFindResult_t>(scripted.m_Client, call);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->m_FlgIoFailure);
    }
    {
        ScriptedClient scripted;
        const std::uint64_t call = scripted.m_Client.UserStats().AttachLeaderboardUGC(kBoard, 5);
        // No answer at all: besides the flag, the record itself has to say that there was no
        // connection.
        scripted.m_Link->Answer(std::nullopt);
        const auto outcome = Deliver<LeaderboardUGCSet_t>(scripted.m_Client, call);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->m_FlgIoFailure);
        EXPECT_EQ(outcome->m_Record.m_eResult, kResultNoConnection);
    }
}

// Names are cut to 128 bytes before they leave; calls with arguments the
// service would refuse are not issued at all.
TEST(UserStatsBadInputTest, NamesAreCutAndBadArgumentsIssueNothing)
{
    ScriptedClient scripted;
    ClientUserStats& stats = scripted.m_Client.UserStats();
    ASSERT_NE(stats.FindLeaderboard(std::string(200, 'n')), 0u);
    const auto* find = std::get_if<BoardFindRequest>(&scripted.m_Link->LastRequest());
    // get_if gives null when the request is of another kind. The pointer leads into the link's
    // list, so it is used up before the next call is issued.
    ASSERT_TRUE(find);
    EXPECT_EQ(find->m_Name, std::string(128, 'n'));

    // One array serves both sides of the edge: a count of 65 is refused, and a count of 64 reads
    // all but its last word and is issued.
    const std::vector<std::int32_t> details(65, 1);
    const std::size_t before = scripted.m_Link->RequestCount();
    EXPECT_EQ(stats.UploadLeaderboardScore(kBoard, kLeaderboardUploadKeepBest, 1, details.data(), 65), 0u);
    EXPECT_NE(stats.UploadLeaderboardScore(kBoard, kLeaderboardUploadKeepBest, 1, details.data(), 64), 0u);
    // 3 is no accepted upload method, as further down it is no accepted kind of download; both are
    // refused with handle 0.
    EXPECT_EQ(stats.UploadLeaderboardScore(kBoard, 3, 1, nullptr, 0), 0u);
    EXPECT_EQ(stats.UploadLeaderboardScore(0, kLeaderboardUploadKeepBest, 1, nullptr, 0), 0u);
    EXPECT_EQ(stats.DownloadLeaderboardEntries(kBoard, kLeaderboardRequestGlobal, 0, 10), 0u) << "ranks count from 1";
    // A range that ends before it starts: 5 to 4 holds no rank.
    EXPECT_EQ(stats.DownloadLeaderboardEntries(kBoard, kLeaderboardRequestGlobal, 5, 4), 0u);
    EXPECT_EQ(stats.DownloadLeaderboardEntries(kBoard, 3, 0, 0), 0u);
    EXPECT_EQ(stats.FindOrCreateLeaderboard("b", 0, kLeaderboardDisplayNumeric), 0u);
    EXPECT_EQ(stats.AttachLeaderboardUGC(kBoard, kUgcHandleInvalid), 0u);
    EXPECT_EQ(stats.UGCDownload(0, 0), 0u);
    // Of all the calls since the count was taken, only the upload with 64 words went out.
    EXPECT_EQ(scripted.m_Link->RequestCount(), before + 1);
}

// A file above 1 MiB or one that is not stored is refused here; nothing
// is sent.
TEST(UserStatsBadInputTest, AShareAbove1MiBOrOfAMissingFileSendsNothing)
{
    // Made before any client, so that the files written below land in the temporary folder.
    ScopedStorageFolder storage;
    struct Case {
        const char* name;
        std::int32_t size; // stored; -1: no file
        std::int32_t result;
        bool sent;
    };
    // The result of the first row is not looked at, since a share that was sent leaves the loop
    // body early.
    const Case cases[] = {
        {"1 MiB", 1 << 20, 0, true},
        {"1 MiB and a byte", (1 << 20) + 1, kResultLimitExceeded, false},
        {"no such file", -1, kResultFileNotFound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient scripted;
        Client& client = scripted.m_Client;
        // The folder outlasts a single row, so without this the last row would find the file of
        // the row before. In the first row there is nothing to delete, hence the result is not
        // checked.
        client.Storage().FileDelete("tarn/share.bin");
        if (c.size >= 0) {
            const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.size), 3);
            ASSERT_TRUE(client.Storage().FileWrite("tarn/share.bin", bytes.data(), c.size));
        }
        const std::uint64_t call = client.UserStats().FileShare("tarn/share.bin");
        // A refused share still gets a handle; the reason arrives as a result code in its record
        // at the next pump.
        ASSERT_NE(call, 0u);
        EXPECT_EQ(scripted.m_Link->RequestCount(), c.sent ? 1u : 0u);
        if (c.sent) {
            const auto* share = std::get_if<FileShareRequest>(&scripted.m_Link->LastRequest());
            ASSERT_TRUE(share);
            EXPECT_EQ(share->m_Bytes.size(), static_cast<std::size_t>(c.size));
            continue;
        }
        const auto outcome = Deliver<RemoteStorageFileShareResult_t>(client, call);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->m_Record.m_eResult, c.result);
    }
}

// The statistics are fetched once per user: requests while the fetch is out
// and after it answer from the client's copy, one record each; another user
// fetches its own.
TEST(UserStatsScriptedLinkTest, StatisticsAreFetchedOncePerUser)
{
    ScriptedClient scripted;
    Client& client = scripted.m_Client;
    int received = 0;
    ClientCallback<UserStatsReceived_t> heard(client.Callbacks(), [&](const UserStatsReceived_t&) { ++received; });
    // The user is set before the first request, so the copy fetched here belongs to user 1.
    client.User().SetSteamId(MakeUserId(1));
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    // The first fetch is still unanswered, so this request joins it: one request on the link, but
    // two records once the answer comes.
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    EXPECT_EQ(scripted.m_Link->RequestCount(), 1u);
    scripted.m_Link->Answer(StatsFetchAnswer{kResultOk, {{"a", 5}}, {}});
    client.RunCallbacks();
    EXPECT_EQ(received, 2);
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    // No answer is given this time; the third record has to come from the copy the client already
    // holds.
    client.RunCallbacks();
    EXPECT_EQ(received, 3);
    EXPECT_EQ(scripted.m_Link->RequestCount(), 1u);

    client.User().SetSteamId(MakeUserId(2));
    std::int32_t value = 0;
    // Refused as soon as the user changes, before any pump or new fetch.
    EXPECT_FALSE(client.UserStats().GetStat("a", &value)) << "another user's copy";
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    EXPECT_EQ(scripted.m_Link->RequestCount(), 2u);
}

// A store that fails sends its changes again with the next one.
TEST(UserStatsScriptedLinkTest, AFailedStoreIsSentAgainByTheNext)
{
    ScriptedClient scripted;
    Client& client = scripted.m_Client;
    std::vector<std::int32_t> stored;
    ClientCallback<UserStatsStored_t> heard(client.Callbacks(),
                                            [&](const UserStatsStored_t& r) { stored.push_back(r.m_eResult); });
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    // The fetch comes first, so that the changes below are made to known values: both statistics 0
    // and the achievement not yet unlocked.
    scripted.m_Link->Answer(StatsFetchAnswer{kResultOk, {{"a", 0}, {"b", 0}}, {{"ach", false}}});
    client.RunCallbacks();
    ASSERT_TRUE(client.UserStats().SetStat("a", 1));
    ASSERT_TRUE(client.UserStats().SetAchievement("ach"));
    ASSERT_TRUE(client.UserStats().StoreStats());
    scripted.m_Link->Answer(StatsStoreAnswer{kResultFail, {}});
    client.RunCallbacks();
    EXPECT_EQ(stored, (std::vector<std::int32_t>{kResultFail}));

    // Only b changes after the failure. The next store must therefore bring a and the achievement
    // from the failed one along with it.
    ASSERT_TRUE(client.UserStats().SetStat("b", 2));
    ASSERT_TRUE(client.UserStats().StoreStats());
    const auto* store = std::get_if<StatsStoreRequest>(&scripted.m_Link->LastRequest());
    ASSERT_TRUE(store);
    // The comparison covers the order too: a comes before b.
    EXPECT_EQ(store->m_Stats, (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(store->m_Achievements, (std::vector<std::string>{"ach"}));
}

// With the program's schema, statistics the service never set read 0 and
// names outside it are refused whatever the service answers.
TEST(UserStatsScriptedLinkTest, TheProgramsSchemaNamesStatisticsNeverSet)
{
    std::string error;
    const auto schema = lobby::LobbyStatsSchema::Parse("stat a\nstat b\nachievement ach\n", "schema", error);
    ASSERT_TRUE(schema) << error;
    ScriptedClient scripted;
    Client& client = scripted.m_Client;
    // Set before the fetch, so the answer is taken with the schema already in place.
    client.UserStats().SetSchema(*schema);
    ASSERT_TRUE(client.UserStats().RequestCurrentStats());
    // The answer leaves out a, which the schema names, and brings stray, which it does not.
    scripted.m_Link->Answer(StatsFetchAnswer{kResultOk, {{"b", 4}, {"stray", 1}}, {{"ach", true}}});
    client.RunCallbacks();
    // Starts at -1, so that reading 0 shows the value was written and not merely left as it was.
    std::int32_t value = -1;
    ASSERT_TRUE(client.UserStats().GetStat("a", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(client.UserStats().GetStat("b", &value));
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(client.UserStats().GetStat("stray", &value));
    // Writing is held to the schema as reading is, although the service itself sent a value for
    // this name.
    EXPECT_FALSE(client.UserStats().SetStat("stray", 1));
    bool achieved = false;
    ASSERT_TRUE(client.UserStats().GetAchievement("ach", &achieved));
    EXPECT_TRUE(achieved);
}

} // namespace
} // namespace middleware::client::test
