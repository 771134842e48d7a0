// The lobby service's statistics, boards and shared files, through the
// wire: tarn_lobby on a fresh SQLite file and on a fresh PostgreSQL database
// (TARN_TEST_POSTGRES), and the service in-process for what its log says.

#include "LobbyServiceFixture.h"
#include "RawLobbyClient.h"
#include "lobby/store/StoreBackends.h"

#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"
#include "middleware/client/service/LobbyServiceDatabase.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/ScopedTarnHome.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;
using tarn_test::StoreBackend;
using Kind = tarn_test::StoreBackend::Kind;

// Limits each wait on a child process, both for its listening line and for its exit.
constexpr auto kBound = 60s;
constexpr std::uint64_t kJanuary2024 = 1704067200; // 2024-01-01 00:00:00 UTC
// Answers carry their result as a plain integer, so the enum value is converted once here for the
// comparisons with m_Result.
constexpr std::int32_t kOk = static_cast<std::int32_t>(LobbyStatsResult::Ok);

std::int32_t Code(LobbyStatsResult result) { return static_cast<std::int32_t>(result); }

// tarn_lobby on a free loopback port with the bundled schema; its standard
// error joins its output, so that a test reads its log lines too.
class StatsLobbyProgram {
public:
    // Starts the process and blocks until it reports its address. If that line doesn't come,
    // m_Endpoint stays empty and IsListening() is false. The constructor doesn't fail the test
    // itself, because the schema test expects exactly this outcome.
    StatsLobbyProgram(const std::string& database, const std::vector<std::string>& extra = {})
        : m_Process(MakeArguments(database, extra))
    {
        // Lines read before the listening line are collected in m_Lines, where EarlyLines() offers
        // them; the schema test finds the fault message there.
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound, &m_Lines);
        if (line) m_Endpoint = PeerEndpoint::Parse(line->substr(std::string("listening on ").size()));
    }

    static std::vector<std::string> MakeArguments(const std::string& database, const std::vector<std::string>& extra)
    {
        // Port 0 lets the system pick a free port, so the real one is known only from the
        // listening line. With exec the shell is replaced by tarn_lobby, so the signal in Stop()
        // reaches the service and Wait() returns its own exit code. The arguments stand in single
        // quotes and so must not contain one.
        std::string command = std::string("exec '") + TARN_LOBBY + "' --listen 127.0.0.1:0 --database '" + database + "'";
        for (const std::string& argument : extra) command += " '" + argument + "'";
        return {"/bin/sh", "-c", command + " 2>&1"};
    }

    bool IsListening() const { return m_Endpoint.has_value(); }
    // Yields a default endpoint when the program never listened, so callers assert IsListening()
    // first.
    PeerEndpoint Endpoint() const { return m_Endpoint.value_or(PeerEndpoint{}); }
    // Stops it as an operator would; its exit code.
    std::optional<int> Stop()
    {
        m_Process.Signal(SIGTERM);
        return m_Process.Wait(kBound);
    }
    PipedChildProcess& Process() { return m_Process; }
    // Filled by the constructor only; output that comes after the listening line is not added.
    const std::vector<std::string>& EarlyLines() const { return m_Lines; }

private:
    std::vector<std::string> m_Lines;
    PipedChildProcess m_Process;
    std::optional<PeerEndpoint> m_Endpoint;
};

// A command of tarn_lobby's on the database (friends add); its exit code.
std::optional<int> RunLobbyCommand(const std::vector<std::string>& arguments)
{
    // No shell is needed here: only the exit code counts, so the output isn't redirected and the
    // arguments need no quoting.
    std::vector<std::string> argv = {TARN_LOBBY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    PipedChildProcess process(argv);
    return process.Wait(kBound);
}

// Sends five details with each score, the first being the score itself; the restart test counts
// them in the downloaded entry. Method 1, the default, keeps the better score, while the tests
// pass 2 for the first uploads to the monthly board.
UploadAnswerMessage Upload(RawClient& client, std::uint64_t board, std::int32_t score, std::int32_t method = 1)
{
    UploadScoreMessage upload{board, method, score, {{score}, {1}, {2}, {3}, {4}}};
    return client.Ask<UploadAnswerMessage>(upload);
}

// (user, rank) of each row.
std::vector<std::pair<std::uint64_t, std::int32_t>> Download(RawClient& client, std::uint64_t board,
                                                             LobbyEntryRange range, std::int32_t first,
                                                             std::int32_t last)
{
    // The meaning of first and last depends on the range. For Global they are ranks counted from
    // 1, for GlobalAroundUser they are offsets from the caller's own row, and the Friends call
    // passes 0, 0 and still expects two rows.
    const EntriesAnswerMessage answer = client.Ask<EntriesAnswerMessage>(
        DownloadEntriesMessage{board, static_cast<std::int32_t>(range), first, last});
    // EXPECT doesn't leave the helper, so after a refusal the caller still gets whatever rows the
    // answer held.
    EXPECT_EQ(answer.m_Result, kOk);
    std::vector<std::pair<std::uint64_t, std::int32_t>> rows;
    for (const WireEntry& entry : answer.m_Entries) rows.emplace_back(entry.m_User, entry.m_GlobalRank);
    return rows;
}

// Shares bytes in chunks ahead of the request, as a client does.
ShareAnswerMessage Share(RawClient& client, const std::string& name, const std::vector<std::uint8_t>& bytes,
                         std::uint32_t requestId)
{
    // The chunks carry the same request id as the share request that follows, which ties the bytes
    // to it. Only the request is answered, so the chunks are sent without waiting. A share request
    // with no chunks before it is refused as FileNotFound.
    for (const std::vector<std::uint8_t>& chunk : EncodeFileChunks(bytes, requestId)) client.SendBytes(chunk);
    return client.Ask<ShareAnswerMessage>(ShareFileMessage{name, static_cast<std::uint32_t>(bytes.size())},
                                          requestId);
}

// A file's head and its bytes as the service sends them.
std::optional<std::vector<std::uint8_t>> DownloadFile(RawClient& client, std::uint64_t file)
{
    // The head says whether the file exists and how many bytes follow. A refusal gives nullopt,
    // which differs from any byte vector, so a caller's comparison with the expected bytes fails.
    const FileAnswerMessage head = client.Ask<FileAnswerMessage>(DownloadFileMessage{file}, 7);
    if (head.m_Result != kOk) return std::nullopt;
    FileChunkCollector collector(head.m_Size);
    // The size from the head is the only end condition, so chunks are read until the collector
    // holds that many bytes; a size of 0 reads none.
    while (collector.GetSize() < head.m_Size) {
        FileChunkMessage chunk;
        RawClient::Decode(client.NextAnswer(), chunk);
        std::string fault;
        // A chunk that the collector rejects ends the download, since the total might otherwise
        // never be reached.
        if (!collector.Add(chunk, fault)) return std::nullopt;
    }
    return collector.TakeBytes();
}

std::vector<std::uint8_t> MakeReplayBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The cast wraps at 256: byte 0 is 3, byte 36 is 255 and byte 37 is 262 - 256 = 6. The pattern
    // repeats after 256 bytes, because 7 and 256 share no factor.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Runs each TEST_P below once per database kind. SetUp makes the backend, and the tests hand its
// address to tarn_lobby.
class LobbyServiceStatsTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        m_Backend = StoreBackend::Make(GetParam());
        const std::string reason = m_Backend->GetUnavailableReason();
        // An empty reason means the database can be used. Otherwise the test is skipped on a
        // developer's machine but fails where CI is exactly "true", so that a build server can't
        // pass without having run it. In both cases the test body doesn't run.
        if (!reason.empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (required under CI=true)";
            GTEST_SKIP() << reason;
        }
    }

    std::unique_ptr<StoreBackend> m_Backend;
};

// Three users on the boards the schema made and on the monthly board:
// ranks with a tie, inclusive ranges, around-user at both ends, statistics,
// a shared file moving in chunks; then friends set with `tarn_lobby friends
// add` while it is stopped, and everything there again after the restart.
TEST_P(LobbyServiceStatsTest, BoardsStatisticsAndFilesServeAndSurviveARestart)
{
    // Taken once and used for both program runs and for the friends command, so all three work on
    // the same data.
    const std::string database = m_Backend->GetAddress();
    auto program = std::make_unique<StatsLobbyProgram>(database, std::vector<std::string>{"--server-time",
                                                                                         std::to_string(kJanuary2024)});
    ASSERT_TRUE(program->IsListening());
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::uint64_t monthly = 0;
    std::uint64_t file = 0;
    const std::vector<std::uint8_t> replay = MakeReplayBytes(130000); // three chunks
    {
        // This block destroys the three clients before the program is stopped. The ids declared
        // outside it are what the second run is checked against.
        RawClient ca(program->Endpoint());
        RawClient cb(program->Endpoint());
        RawClient cc(program->Endpoint());
        a = ca.SignInAsNew();
        b = cb.SignInAsNew();
        c = cc.SignInAsNew();

        const std::uint64_t now = ca.Ask<ServerTimeAnswerMessage>(RequestServerTimeMessage{}).m_ServerTime;
        EXPECT_GE(now, kJanuary2024);
        // The clock goes on from the given start, so the check leaves an hour for a slow run
        // instead of asking for the exact second.
        EXPECT_LT(now, kJanuary2024 + 3600);

        const BoardAnswerMessage rank = ca.Ask<BoardAnswerMessage>(FindBoardMessage{"Player Rank"});
        EXPECT_EQ(rank.m_Result, kOk);
        // Sort 2 puts the highest score first, as the monthly board shows below, where 300 ranks
        // ahead of 100.
        EXPECT_EQ(rank.m_Sort, 2);
        const BoardAnswerMessage attack = ca.Ask<BoardAnswerMessage>(FindBoardMessage{"Time Attack_Avatar0A"});
        EXPECT_EQ(attack.m_Sort, 1);
        // Finding must not create: the board is still unknown here, and only the next request
        // makes it. The order of the two requests is what proves this.
        EXPECT_EQ(ca.Ask<BoardAnswerMessage>(FindBoardMessage{"Total Monthly Wins_2024_0"}).m_Result,
                  Code(LobbyStatsResult::FileNotFound));
        const BoardAnswerMessage created =
            ca.Ask<BoardAnswerMessage>(FindOrCreateBoardMessage{"Total Monthly Wins_2024_0", 2, 1});
        ASSERT_EQ(created.m_Result, kOk);
        monthly = created.m_Board;

        // a and b tie at 100; a uploaded first and ranks before b.
        EXPECT_EQ(Upload(cc, monthly, 300, 2).m_NewRank, 1);
        EXPECT_EQ(Upload(ca, monthly, 100, 2).m_NewRank, 2);
        const UploadAnswerMessage tie = Upload(cb, monthly, 100, 2);
        EXPECT_EQ(tie.m_Result, kOk);
        // Equal scores don't share a rank, so b gets 3 and not 2. It still counts as a change,
        // because b had no entry before.
        EXPECT_EQ(tie.m_NewRank, 3);
        EXPECT_EQ(tie.m_Changed, 1);
        // KeepBest keeps the better score.
        const UploadAnswerMessage kept = Upload(cc, monthly, 200, 1);
        // 200 is worse than the stored 300 on this board, so the entry stays as it was and the
        // answer gives its present rank.
        EXPECT_EQ(kept.m_Changed, 0);
        EXPECT_EQ(kept.m_NewRank, 1);

        using Rows = std::vector<std::pair<std::uint64_t, std::int32_t>>;
        EXPECT_EQ(Download(ca, monthly, LobbyEntryRange::Global, 1, 3), (Rows{{c, 1}, {a, 2}, {b, 3}}));
        EXPECT_EQ(Download(ca, monthly, LobbyEntryRange::Global, 2, 3), (Rows{{a, 2}, {b, 3}}));
        // A range past the last entry is cut to the rows that exist and is not refused.
        EXPECT_EQ(Download(ca, monthly, LobbyEntryRange::Global, 1, 500), (Rows{{c, 1}, {a, 2}, {b, 3}}));
        EXPECT_EQ(Download(cc, monthly, LobbyEntryRange::GlobalAroundUser, 0, 0), (Rows{{c, 1}}));
        // c has rank 1, so offsets -5 to 1 mean ranks -4 to 2, which are cut to 1 and 2.
        EXPECT_EQ(Download(cc, monthly, LobbyEntryRange::GlobalAroundUser, -5, 1), (Rows{{c, 1}, {a, 2}}));
        // b has rank 3, so offsets -1 to 30 mean ranks 2 to 33, which are cut to 2 and 3.
        EXPECT_EQ(Download(cb, monthly, LobbyEntryRange::GlobalAroundUser, -1, 30), (Rows{{a, 2}, {b, 3}}));

        StoreStatsMessage stats;
        stats.m_Stats = {{"playerRank", 5}, {"charUsed37", 12}};
        stats.m_Achievements = {{"okay"}};
        const StoreStatsAnswerMessage stored = ca.Ask<StoreStatsAnswerMessage>(stats);
        EXPECT_EQ(stored.m_Result, kOk);
        // The answer lists the achievements that this request newly unlocked.
        ASSERT_EQ(stored.m_NewAchievements.size(), 1u);
        EXPECT_EQ(stored.m_NewAchievements[0].m_Name, "okay");

        const ShareAnswerMessage shared = Share(ca, "TARN\\REPLAY_dummy.INF", replay, 20);
        ASSERT_EQ(shared.m_Result, kOk);
        file = shared.m_File;
        // A real id must differ from both 0 and kNoSharedFile, since an entry without a file
        // carries kNoSharedFile.
        EXPECT_NE(file, 0u);
        EXPECT_NE(file, kNoSharedFile);
        // This works because a owns the file and already has an entry on the board; the refusal
        // test covers each condition missing.
        EXPECT_EQ(ca.Ask<AttachAnswerMessage>(AttachFileMessage{monthly, file}).m_Result, kOk);
        // b didn't share the file, so this also shows that other users can read it.
        EXPECT_EQ(DownloadFile(cb, file), replay);
        const EntriesAnswerMessage own = ca.Ask<EntriesAnswerMessage>(
            DownloadEntriesMessage{monthly, static_cast<std::int32_t>(LobbyEntryRange::GlobalAroundUser), 0, 0});
        ASSERT_EQ(own.m_Entries.size(), 1u);
        EXPECT_EQ(own.m_Entries[0].m_File, file);
        EXPECT_EQ(own.m_Entries[0].m_Details.size(), 5u);
        EXPECT_EQ(own.m_Entries[0].m_PersonaName, "raw");
    }
    // The service must have ended in good order before the friends command and the second run open
    // the same database.
    ASSERT_EQ(program->Stop(), std::optional<int>(0));
    program.reset();

    ASSERT_EQ(RunLobbyCommand({"--database", database, "friends", "add", std::to_string(a), std::to_string(b)}),
              std::optional<int>(0));
    program = std::make_unique<StatsLobbyProgram>(database);
    ASSERT_TRUE(program->IsListening());
    RawClient ca(program->Endpoint());
    RawClient cb(program->Endpoint());
    // Getting the same id back shows that the accounts survived as well.
    ASSERT_EQ(ca.SignInAs(a), a);
    ASSERT_EQ(cb.SignInAs(b), b);
    // The friends view: a and b by global rank, c (no friend) left out.
    using Rows = std::vector<std::pair<std::uint64_t, std::int32_t>>;
    const BoardAnswerMessage found = ca.Ask<BoardAnswerMessage>(FindBoardMessage{"Total Monthly Wins_2024_0"});
    ASSERT_EQ(found.m_Board, monthly);
    EXPECT_EQ(found.m_EntryCount, 3);
    // The rows keep their global ranks 2 and 3 and are not renumbered from 1, and b's own entry is
    // among them.
    EXPECT_EQ(Download(cb, monthly, LobbyEntryRange::Friends, 0, 0), (Rows{{a, 2}, {b, 3}}));
    const StatsAnswerMessage stats = ca.Ask<StatsAnswerMessage>(RequestStatsMessage{});
    ASSERT_EQ(stats.m_Result, kOk);
    ASSERT_EQ(stats.m_Stats.size(), 2u);
    // Statistics come back ordered by name, not in the order in which they were stored.
    EXPECT_EQ(stats.m_Stats[0].m_Name, "charUsed37");
    EXPECT_EQ(stats.m_Stats[0].m_Value, 12);
    EXPECT_EQ(stats.m_Stats[1].m_Name, "playerRank");
    EXPECT_EQ(stats.m_Stats[1].m_Value, 5);
    ASSERT_EQ(stats.m_Achievements.size(), 1u);
    EXPECT_EQ(stats.m_Achievements[0].m_Name, "okay");
    EXPECT_EQ(DownloadFile(cb, file), replay);
    // Statistics belong to one user: b stored none, so a's values must not show up here.
    EXPECT_TRUE(cb.Ask<StatsAnswerMessage>(RequestStatsMessage{}).m_Stats.empty());
}

// Each refused request answers its code and changes nothing; the connection
// goes on.
TEST_P(LobbyServiceStatsTest, RefusedRequestsAnswerTheirCodeAndKeepTheConnection)
{
    StatsLobbyProgram program(m_Backend->GetAddress());
    ASSERT_TRUE(program.IsListening());
    RawClient ca(program.Endpoint());
    RawClient cb(program.Endpoint());
    ca.SignInAsNew();
    cb.SignInAsNew();
    const std::uint64_t board = ca.Ask<BoardAnswerMessage>(FindBoardMessage{"Total Wins"}).m_Board;
    // Gives a the only entry on this board. b has none, which the second attach below depends on,
    // and the score of 10 is what the final check expects to find unchanged.
    ASSERT_EQ(Upload(ca, board, 10).m_Result, kOk);
    const std::uint64_t foreign = Share(cb, "replay", {1, 2, 3}, 30).m_File;
    const std::string longName(kMaxStatsNameBytes + 1, 'x');

    StoreStatsMessage outside;
    // One known and one unknown statistic: the whole request must be refused, so playerRank must
    // not be stored either. The empty statistics at the end confirm it.
    outside.m_Stats = {{"playerRank", 9}, {"notAStat", 1}};
    StoreStatsMessage longStat;
    longStat.m_Stats = {{longName, 1}};
    // One detail more than allowed. Its score of 50 would show in the final check if the upload
    // were taken.
    UploadScoreMessage manyDetails{board, 2, 50, std::vector<WireDetail>(kMaxEntryDetails + 1)};

    EXPECT_EQ(ca.Ask<BoardAnswerMessage>(FindBoardMessage{longName}).m_Result, Code(LobbyStatsResult::InvalidParam));
    EXPECT_EQ(ca.Ask<StoreStatsAnswerMessage>(outside).m_Result, Code(LobbyStatsResult::FileNotFound));
    EXPECT_EQ(ca.Ask<StoreStatsAnswerMessage>(longStat).m_Result, Code(LobbyStatsResult::InvalidParam));
    EXPECT_EQ(ca.Ask<UploadAnswerMessage>(manyDetails).m_Result, Code(LobbyStatsResult::InvalidParam));
    EXPECT_EQ(Upload(ca, 987654321, 10).m_Result, Code(LobbyStatsResult::FileNotFound));
    // a has an entry on the board, but the file belongs to b.
    EXPECT_EQ(ca.Ask<AttachAnswerMessage>(AttachFileMessage{board, foreign}).m_Result,
              Code(LobbyStatsResult::AccessDenied));
    EXPECT_EQ(cb.Ask<AttachAnswerMessage>(AttachFileMessage{board, foreign}).m_Result,
              Code(LobbyStatsResult::AccessDenied)); // no entry of its own
    // No chunks were sent under request id 40, so there are no bytes to share.
    EXPECT_EQ(ca.Ask<ShareAnswerMessage>(ShareFileMessage{"missing", 10}, 40).m_Result,
              Code(LobbyStatsResult::FileNotFound));
    // One byte over the limit, with all its chunks sent; the connection must still serve the next
    // request.
    EXPECT_EQ(Share(ca, "big", std::vector<std::uint8_t>(kMaxSharedFileBytes + 1, 1), 41).m_Result,
              Code(LobbyStatsResult::LimitExceeded));
    EXPECT_EQ(ca.Ask<FileAnswerMessage>(DownloadFileMessage{0x77}).m_Result, Code(LobbyStatsResult::FileNotFound));

    // Nothing changed; both connections still answer.
    EXPECT_TRUE(ca.Ask<StatsAnswerMessage>(RequestStatsMessage{}).m_Stats.empty());
    // Still one row, with the first score and no file, so neither the refused uploads nor the
    // refused attachments left a trace.
    const EntriesAnswerMessage rows = ca.Ask<EntriesAnswerMessage>(
        DownloadEntriesMessage{board, static_cast<std::int32_t>(LobbyEntryRange::Global), 1, 10});
    ASSERT_EQ(rows.m_Entries.size(), 1u);
    EXPECT_EQ(rows.m_Entries[0].m_Score, 10);
    EXPECT_EQ(rows.m_Entries[0].m_File, kNoSharedFile);
    EXPECT_EQ(DownloadFile(cb, foreign), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The kind's name becomes the suffix of each test name. GoogleTest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Databases, LobbyServiceStatsTest, ::testing::Values(Kind::kSqlite, Kind::kPostgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(StoreBackend::GetKindName(info.param));
                         });

// A schema that cannot be read stops tarn_lobby with one line naming the
// file, the line and the fault.
TEST(LobbyServiceSchemaTest, AMalformedSchemaLineStopsTarnLobbyNamingIt)
{
    TemporaryFolder folder;
    const std::filesystem::path schema = folder.Path() / "schema.txt";
    std::ofstream(schema) << "stat wins\nboard Fastest sideways numeric\n";
    const std::string database = "sqlite:" + (folder.Path() / "lobby.sqlite3").string();
    StatsLobbyProgram program(database, {"--schema", schema.string()});
    EXPECT_FALSE(program.IsListening());
    EXPECT_EQ(program.Process().Wait(kBound), std::optional<int>(1));
    bool named = false;
    for (const std::string& line : program.EarlyLines()) {
        // Keeps an earlier match, so lines that follow the message don't undo it.
        named = named || line == "tarn_lobby: schema " + schema.string() + ":2: ascending or descending is expected";
    }
    EXPECT_TRUE(named);
}

// The service in-process, for its log: a refusal is logged once per
// connection and fault; a broken statistics frame ends only its connection.
TEST(LobbyServiceStatsLogTest, RefusalsAreLoggedOnceAndABrokenFrameEndsOnlyItsConnection)
{
    std::string error;
    const std::shared_ptr<LobbyStatsStore> stats = OpenMemoryStatsStore(error);
    ASSERT_TRUE(stats) << error;
    // The schema declares no board at all, so looking up "none" is refused every time.
    std::optional<LobbyStatsSchema> schema = LobbyStatsSchema::Parse("stat wins\n", "schema", error);
    ASSERT_TRUE(schema) << error;
    // The service gets a plain pointer to the store. stats is declared first and therefore
    // destroyed after the service that uses it.
    RunningService service(0, kLoopback, {}, service::LobbyService::StatsSetup{stats.get(), *schema});
    RawClient steady(service.Endpoint());
    RawClient broken(service.Endpoint());
    steady.SignInAsNew();
    broken.SignInAsNew();

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(steady.Ask<BoardAnswerMessage>(FindBoardMessage{"none"}).m_Result,
                  Code(LobbyStatsResult::FileNotFound));
    }
    // Waits because the log line needn't be there yet when the answer arrives.
    ASSERT_TRUE(WaitFor([&] { return service.Log().Count(steady.LogName() + " refused: find board: not found") == 1; }));

    // The body holds one 64-bit value and lacks the remaining fields of an upload, but Finish()
    // still makes a complete frame of it. The fault thus shows only when the message is decoded.
    LobbyFrameWriter truncated;
    truncated.U64(1);
    broken.SendBytes(truncated.Finish(static_cast<std::uint16_t>(LobbyKind::UploadScore), 3));
    EXPECT_TRUE(broken.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return service.Log().Count(broken.LogName() + " closed: bad frame") == 1; }));
    EXPECT_EQ(steady.Ask<ServerTimeAnswerMessage>(RequestServerTimeMessage{}).m_ServerTime > 0, true);
    // Counted again at the end, since a repeated line written late could have been missed by the
    // wait above.
    EXPECT_EQ(service.Log().Count(steady.LogName() + " refused: find board: not found"), 1u);
}

// The service a program runs itself keeps its statistics beside its accounts
// in the user folder's database, with the schema of the program's data
// folder: the bundled boards are there, and a value stored is there again
// after the service restarted on the same file.
TEST(LobbyServiceStatsEmbeddedTest, TheProgramsOwnServiceKeepsStatisticsOfTheBundledSchema)
{
    // Stands outside the loop so that both runs open the same user folder.
    tarn_test::ScopedTarnHome home;
    std::uint64_t user = 0;
    // Each pass builds the stores, the service and the client anew and destroys them in reverse
    // order at its end, which makes the second pass a restart. The service goes before the stats
    // store whose pointer it was given.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
        std::string error;
        std::shared_ptr<LobbyStore> accounts = service::OpenEmbeddedLobbyStore(error);
        ASSERT_TRUE(accounts) << error;
        std::optional<service::EmbeddedStats> stats = service::OpenEmbeddedStats(TARN_DATA_DIR, error);
        ASSERT_TRUE(stats) << error;
        RunningService running(0, kLoopback, accounts,
                               service::LobbyService::StatsSetup{stats->m_Store.get(), stats->m_Schema});
        RawClient client(running.Endpoint());
        // The second run signs in with the id from the first, because the stored value belongs to
        // that user.
        user = run == 0 ? client.SignInAsNew() : client.SignInAs(user);
        ASSERT_NE(user, 0u);
        for (const char* board : {"Player Rank", "Total Wins", "Time Attack_General", "Time Attack_Avatar25"}) {
            EXPECT_EQ(client.Ask<BoardAnswerMessage>(FindBoardMessage{board}).m_Result, kOk) << board;
        }
        if (run == 0) {
            StoreStatsMessage store;
            store.m_Stats = {{"playerRankPoints", 12500}};
            EXPECT_EQ(client.Ask<StoreStatsAnswerMessage>(store).m_Result, kOk);
            // The value is read only in the second run, so it must have come from the file and not
            // from memory.
            continue;
        }
        const StatsAnswerMessage read = client.Ask<StatsAnswerMessage>(RequestStatsMessage{});
        ASSERT_EQ(read.m_Stats.size(), 1u);
        EXPECT_EQ(read.m_Stats[0].m_Value, 12500);
    }
}

TEST(LobbyServiceStatsEmbeddedTest, AProgramWithoutASchemaIsToldWhichFileIsMissing)
{
    tarn_test::ScopedTarnHome home;
    TemporaryFolder data;
    std::string error;
    EXPECT_FALSE(service::OpenEmbeddedStats(data.Path(), error));
    // rfind with position 0 tests for a prefix: the message must begin with the file's path and
    // this text, and whatever follows is left open.
    EXPECT_EQ(error.rfind((data.Path() / "online/schema.txt").string() + ": cannot read the schema", 0), 0u) << error;
}

} // namespace
} // namespace middleware::client::test
