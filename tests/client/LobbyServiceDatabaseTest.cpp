// tarn_lobby against its database, on a fresh SQLite file and on a fresh
// PostgreSQL database (TARN_TEST_POSTGRES): what it acknowledged survives a
// SIGKILL, a burst of registrations gets every number, and lobby traffic goes
// on while the database is slow.

#include "LobbyServiceFixture.h"
#include "RawLobbyClient.h"
#include "lobby/store/StoreBackends.h"

#include "middleware/client/lobby/LobbyRecords.h"
#include "middleware/client/lobby/LobbyStatsRecords.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/TemporaryFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;
using tarn_test::StoreBackend;
using Kind = tarn_test::StoreBackend::Kind;

constexpr auto kBound = 60s;
constexpr std::int32_t kOk = static_cast<std::int32_t>(LobbyStatsResult::Ok);

// tarn_lobby on a free loopback port with the bundled schema, or the one
// given; its standard error joins its output.
class LobbyProgram {
public:
    explicit LobbyProgram(const std::string& database, const std::string& schema = {})
        : m_Process({"/bin/sh", "-c",
                     std::string("exec '") + TARN_LOBBY + "' --listen 127.0.0.1:0 --database '" + database + "'" +
                         (schema.empty() ? std::string() : " --schema '" + schema + "'") + " 2>&1"})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound, &m_Lines);
        if (line) m_Endpoint = PeerEndpoint::Parse(line->substr(std::string("listening on ").size()));
    }

    bool IsListening() const { return m_Endpoint.has_value(); }
    PeerEndpoint Endpoint() const { return m_Endpoint.value_or(PeerEndpoint{}); }
    PipedChildProcess& Process() { return m_Process; }

private:
    std::vector<std::string> m_Lines;
    PipedChildProcess m_Process;
    std::optional<PeerEndpoint> m_Endpoint;
};

// The loopback address of client `index` of a test: the service limits
// what one address may register and hold, and these cases are about the
// database, so each client comes from an address of its own (127.0.1.x).
std::uint32_t ClientAddress(int index) { return 0x7F000100u + static_cast<std::uint32_t>(index); }

// A client of the burst: it registers, signs in and uploads over and over
// and notes what the service acknowledged, until the service goes. It never
// fails the test itself (the kill cuts it off anywhere).
class BurstClient {
public:
    BurstClient(const PeerEndpoint& service, std::uint32_t source)
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        ::bind(m_Socket, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(service.m_Port);
        address.sin_addr.s_addr = htonl(service.m_Address);
        m_FlgGood = ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BurstClient() { ::close(m_Socket); }
    BurstClient(const BurstClient&) = delete;
    BurstClient& operator=(const BurstClient&) = delete;

    // Answers false when the connection ended.
    template <class Answer, class Request>
    bool Ask(const Request& request, Answer& answer, std::uint32_t requestId = 1)
    {
        const std::vector<std::uint8_t> bytes = EncodeLobbyMessage(request, requestId);
        m_FlgGood = m_FlgGood && ::send(m_Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(bytes.size());
        LobbyFrame frame;
        while (m_FlgGood) {
            while (!m_Splitter.Next(frame)) {
                std::uint8_t chunk[65536];
                const ssize_t got = ::recv(m_Socket, chunk, sizeof chunk, 0);
                if (got <= 0 || !m_Splitter.IsGood()) return m_FlgGood = false;
                m_Splitter.Append(std::span(chunk, static_cast<std::size_t>(got)));
            }
            if (frame.m_Kind == static_cast<std::uint16_t>(Answer::kKind)) {
                std::string fault;
                return DecodeLobbyMessage(frame, answer, fault);
            }
            // A refusal ends the burst's run of this client, as a kill does.
            if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Refusal)) return false;
        }
        return false;
    }

    // A new account; 0 when the service went.
    std::uint64_t Register()
    {
        HelloMessage hello;
        RegisterSaltMessage salt;
        RegisteredMessage registered;
        if (!m_FlgGreeted && !Ask(HelloMessage{}, hello, 0)) return 0;
        m_FlgGreeted = true;
        if (!Ask(RegisterMessage{}, salt) || !Ask(RegisterHashMessage{HashSignInKey(salt.m_Salt, Key())}, registered)) {
            return 0;
        }
        return registered.m_UserId;
    }

    bool SignIn(std::uint64_t user)
    {
        HelloMessage hello;
        SignInChallengeMessage challenge;
        SignedInMessage signedIn;
        if (!Ask(HelloMessage{}, hello, 0) || !Ask(SignInMessage{user}, challenge)) return false;
        const Digest answer = AnswerChallenge(HashSignInKey(challenge.m_Salt, Key()), challenge.m_Challenge);
        return Ask(SignInAnswerMessage{answer, 0, "burst"}, signedIn) && signedIn.m_UserId == user;
    }

private:
    // The raw clients' key, so that RawClient signs in as these accounts.
    static SignInKey Key()
    {
        SignInKey key{};
        key.fill(0x5A);
        return key;
    }

    int m_Socket = -1;
    bool m_FlgGood = false;
    bool m_FlgGreeted = false;
    LobbyFrameSplitter m_Splitter;
};

class LobbyServiceDatabaseTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        m_Backend = StoreBackend::Make(GetParam());
        const std::string reason = m_Backend->GetUnavailableReason();
        if (!reason.empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (required under CI=true)";
            GTEST_SKIP() << reason;
        }
    }

    std::unique_ptr<StoreBackend> m_Backend;
};

// Clients register and upload in a burst; tarn_lobby is killed (SIGKILL)
// once it has acknowledged a number of them, in the middle of the burst.
// After a restart every acknowledged account signs in and every
// acknowledged score stands on its board.
TEST_P(LobbyServiceDatabaseTest, NothingAcknowledgedIsLostToAKill)
{
    constexpr int kClients = 6;
    constexpr std::size_t kAcknowledgementsBeforeKill = 60;
    std::uint64_t board = 0;
    std::mutex mutex;
    std::vector<std::uint64_t> registered;          // acknowledged accounts
    std::map<std::uint64_t, std::int32_t> uploaded; // acknowledged scores
    std::atomic<std::size_t> acknowledged{0};
    {
        LobbyProgram program(m_Backend->GetAddress());
        ASSERT_TRUE(program.IsListening());
        {
            RawClient first(program.Endpoint());
            first.SignInAsNew();
            const BoardAnswerMessage found = first.Ask<BoardAnswerMessage>(FindBoardMessage{"Player Rank"});
            ASSERT_EQ(found.m_Result, kOk);
            board = found.m_Board;
        }
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, source = ClientAddress(i)] {
                BurstClient client(program.Endpoint(), source);
                for (;;) {
                    const std::uint64_t user = client.Register();
                    if (user == 0) return;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        registered.push_back(user);
                    }
                    ++acknowledged;
                    // A fresh connection per account: a signed-in one cannot register.
                    BurstClient uploader(program.Endpoint(), source);
                    if (!uploader.SignIn(user)) return;
                    const auto score = static_cast<std::int32_t>(user & 0xFFFF);
                    UploadAnswerMessage answer;
                    if (!uploader.Ask(UploadScoreMessage{board, 2, score, {}}, answer)) return;
                    if (answer.m_Result != kOk) continue;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        uploaded[user] = score;
                    }
                    ++acknowledged;
                }
            });
        }
        EXPECT_TRUE(WaitFor([&] { return acknowledged.load() >= kAcknowledgementsBeforeKill; }, kBound));
        program.Process().Kill();
        for (std::thread& client : clients) client.join();
        program.Process().Wait(kBound);
    }
    ASSERT_GE(registered.size(), kAcknowledgementsBeforeKill / 2);

    LobbyProgram restarted(m_Backend->GetAddress());
    ASSERT_TRUE(restarted.IsListening());
    for (const std::uint64_t user : registered) {
        RawClient client(restarted.Endpoint());
        ASSERT_EQ(client.SignInAs(user), user) << "acknowledged account " << user << " is lost";
        const auto own = uploaded.find(user);
        if (own == uploaded.end()) continue;
        const EntriesAnswerMessage rows = client.Ask<EntriesAnswerMessage>(
            DownloadEntriesMessage{board, static_cast<std::int32_t>(LobbyEntryRange::GlobalAroundUser), 0, 0});
        ASSERT_EQ(rows.m_Result, kOk);
        ASSERT_EQ(rows.m_Entries.size(), 1u) << "acknowledged score of " << user << " is lost";
        EXPECT_EQ(rows.m_Entries[0].m_User, user);
        EXPECT_EQ(rows.m_Entries[0].m_Score, own->second);
    }
}

// A hundred clients register at once (every hash sent before any answer is
// read), then each creates a lobby: no registration and no lobby is refused
// for want of a number while the account writes are queued.
TEST_P(LobbyServiceDatabaseTest, ARegistrationBurstGetsEveryNumber)
{
    constexpr int kClients = 100;
    LobbyProgram program(m_Backend->GetAddress());
    ASSERT_TRUE(program.IsListening());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(program.Endpoint(), ClientAddress(i)));
        clients.back()->Greet();
        clients.back()->Send(RegisterMessage{});
    }
    for (const auto& client : clients) {
        RegisterSaltMessage salt;
        RawClient::Decode(client->NextAnswer(), salt);
        SignInKey key{};
        key.fill(0x5A);
        client->Send(RegisterHashMessage{HashSignInKey(salt.m_Salt, key)});
    }
    std::vector<std::uint64_t> users;
    for (const auto& client : clients) {
        const std::optional<LobbyFrame> frame = client->NextAnswer();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->m_Kind, static_cast<std::uint16_t>(LobbyKind::Registered)) << "a registration was refused";
        RegisteredMessage registered;
        RawClient::Decode(frame, registered);
        users.push_back(registered.m_UserId);
    }
    std::set<std::uint64_t> lobbies;
    for (std::size_t i = 0; i < users.size(); ++i) {
        RawClient client(program.Endpoint(), ClientAddress(static_cast<int>(i)));
        ASSERT_EQ(client.SignInAs(users[i]), users[i]);
        client.Send(CreateLobbyMessage{2, 4});
        CreateAnswerMessage created;
        for (std::optional<LobbyFrame> frame = client.NextAnswer(); frame; frame = client.NextAnswer()) {
            if (frame->m_Kind != static_cast<std::uint16_t>(LobbyKind::CreateAnswer)) continue;
            RawClient::Decode(frame, created);
            break;
        }
        ASSERT_EQ(created.m_Result, kCreateOk) << "lobby " << i;
        lobbies.insert(created.m_LobbyId);
    }
    EXPECT_EQ(std::set<std::uint64_t>(users.begin(), users.end()).size(), users.size());
    EXPECT_EQ(lobbies.size(), users.size());
}

// Another connection holds the entries table while one client asks for more
// uploads than the service's time-outs let through in the time a client
// waits; another client's chat, search and lobby data are answered all the
// same. Once the table is free, every upload has its answer: stored, failed
// or busy.
TEST_P(LobbyServiceDatabaseTest, LobbyTrafficGoesOnWhileTheDatabaseIsHeld)
{
    constexpr std::uint32_t kUploads = 20;
    LobbyProgram program(m_Backend->GetAddress());
    ASSERT_TRUE(program.IsListening());
    RawClient uploader(program.Endpoint());
    RawClient chatter(program.Endpoint());
    uploader.SignInAsNew();
    chatter.SignInAsNew();
    const BoardAnswerMessage board = uploader.Ask<BoardAnswerMessage>(FindBoardMessage{"Player Rank"});
    ASSERT_EQ(board.m_Result, kOk);
    chatter.Send(CreateLobbyMessage{2, 4});
    CreateAnswerMessage created;
    for (std::optional<LobbyFrame> frame = chatter.NextAnswer(); frame; frame = chatter.NextAnswer()) {
        if (frame->m_Kind != static_cast<std::uint16_t>(LobbyKind::CreateAnswer)) continue;
        RawClient::Decode(frame, created);
        break;
    }
    ASSERT_EQ(created.m_Result, kCreateOk);

    m_Backend->HoldEntries();
    for (std::uint32_t i = 1; i <= kUploads; ++i) {
        uploader.Send(UploadScoreMessage{board.m_Board, 2, static_cast<std::int32_t>(i), {}}, i);
    }
    chatter.Send(SendChatMessage{created.m_LobbyId, "still here"}, 2);
    ASSERT_TRUE(chatter.NextAnswer()) << "chat not answered while the database is held";
    chatter.Send(SearchLobbiesMessage{}, 3);
    std::optional<LobbyFrame> search = chatter.NextAnswer();
    while (search && search->m_Kind == static_cast<std::uint16_t>(LobbyKind::SearchEntry)) search = chatter.NextAnswer();
    ASSERT_TRUE(search && search->m_Kind == static_cast<std::uint16_t>(LobbyKind::SearchAnswer))
        << "search not answered while the database is held";
    const LobbyDataAnswerMessage data =
        chatter.Ask<LobbyDataAnswerMessage>(RequestLobbyDataMessage{created.m_LobbyId}, 4);
    EXPECT_EQ(data.m_Found, 1);
    m_Backend->ReleaseWrites();

    for (std::uint32_t i = 1; i <= kUploads; ++i) {
        UploadAnswerMessage answer;
        RawClient::Decode(uploader.NextAnswer(), answer);
        EXPECT_TRUE(answer.m_Result == kOk || answer.m_Result == static_cast<std::int32_t>(LobbyStatsResult::Fail) ||
                    answer.m_Result == static_cast<std::int32_t>(LobbyStatsResult::Timeout))
            << answer.m_Result;
    }
    EXPECT_EQ(uploader.Ask<BoardAnswerMessage>(FindBoardMessage{"Player Rank"}, 99).m_Result, kOk);
}

// The PostgreSQL session of a running tarn_lobby is cut while another
// session waits for its advisory lock (a server restart with a second
// service at hand): tarn_lobby finds the lock taken when it comes back and
// stops with one line and exit code 1, instead of serving beside the other.
TEST_P(LobbyServiceDatabaseTest, AServiceThatLostItsLockStops)
{
    if (GetParam() != Kind::kPostgres) GTEST_SKIP() << "SQLite's lock is the file's, held while the process lives";
    LobbyProgram program(m_Backend->GetAddress());
    ASSERT_TRUE(program.IsListening());
    {
        RawClient client(program.Endpoint());
        client.SignInAsNew();
    }
    m_Backend->BlockWrites();
    std::optional<std::string> line;
    do {
        line = program.Process().ReadLineStartingWith("tarn_lobby: database ", kBound);
    } while (line && line->find("; stopping") == std::string::npos);
    ASSERT_TRUE(line) << "no line about the lost database";
    EXPECT_NE(line->find("lost its lock on the database, which another lobby service holds now; stopping"),
              std::string::npos)
        << *line;
    EXPECT_EQ(line->find(m_Backend->GetPassword()), std::string::npos) << "the password is in the log";
    EXPECT_EQ(program.Process().Wait(kBound), std::optional<int>(1));
    m_Backend->ReleaseWrites();
}

// The one rule for names on both databases: well-formed UTF-8 without NUL.
// A board or file name outside it answers InvalidParam; a persona name
// outside it refuses the sign-in (BadRequest). A name inside it comes back
// whole, the persona name also from the database (a board row's name). The
// valid name's board is in the service's schema (the bundled one and that
// board), since no other board can be made.
TEST_P(LobbyServiceDatabaseTest, NamesFollowOneRuleOnBothDatabases)
{
    const struct {
        std::string m_Name;
        bool m_FlgValid;
    } kNames[] = {
        {"Zo\xC3\xAB \xE2\x98\x83", true},          // Zoë ☃
        {std::string("a\0b", 3), false},             // NUL
        {"\xFF", false},                              // no UTF-8 lead byte
        {"cut \xC3", false},                          // a character cut short
        {"\xED\xA0\x80", false},                     // a UTF-16 surrogate
        {"\xC0\xAF", false},                          // an over-long form
    };
    constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(LobbyStatsResult::InvalidParam);
    const tarn_test::TemporaryFolder folder;
    const std::filesystem::path schema = folder.Path() / "schema.txt";
    {
        std::ifstream bundled(std::filesystem::path(TARN_DATA_DIR) / "online" / "schema.txt");
        std::ofstream written(schema);
        written << bundled.rdbuf() << "board " << kNames[0].m_Name << " descending numeric\n";
        ASSERT_TRUE(bundled && written);
    }
    LobbyProgram program(m_Backend->GetAddress(), schema.string());
    ASSERT_TRUE(program.IsListening());
    RawClient owner(program.Endpoint());
    owner.SignInAsNew();
    // Another account signs in under each name (a sign-in ends the account's
    // connection before).
    std::uint64_t user = 0;
    {
        RawClient named(program.Endpoint());
        user = named.SignInAsNew();
    }
    std::uint32_t requestId = 10;
    for (const auto& entry : kNames) {
        SCOPED_TRACE(testing::PrintToString(entry.m_Name));
        const BoardAnswerMessage created =
            owner.Ask<BoardAnswerMessage>(FindOrCreateBoardMessage{entry.m_Name, 2, 1}, ++requestId);
        const BoardAnswerMessage found = owner.Ask<BoardAnswerMessage>(FindBoardMessage{entry.m_Name}, ++requestId);
        const ShareAnswerMessage shared =
            owner.Ask<ShareAnswerMessage>(ShareFileMessage{entry.m_Name, 0}, ++requestId);
        if (!entry.m_FlgValid) {
            EXPECT_EQ(created.m_Result, kInvalidParam);
            EXPECT_EQ(found.m_Result, kInvalidParam);
            EXPECT_EQ(shared.m_Result, kInvalidParam);
        } else {
            ASSERT_EQ(created.m_Result, kOk);
            EXPECT_EQ(created.m_Name, entry.m_Name);
            EXPECT_EQ(found.m_Result, kOk);
            EXPECT_EQ(found.m_Board, created.m_Board);
            ASSERT_EQ(shared.m_Result, kOk);
            const FileAnswerMessage file = owner.Ask<FileAnswerMessage>(DownloadFileMessage{shared.m_File}, ++requestId);
            EXPECT_EQ(file.m_Result, kOk);
            EXPECT_EQ(file.m_Name, entry.m_Name);
        }

        // Signs in again under this persona name.
        RawClient again(program.Endpoint());
        again.Greet();
        again.Send(SignInMessage{user});
        SignInChallengeMessage challenge;
        RawClient::Decode(again.NextAnswer(), challenge);
        SignInKey key{};
        key.fill(0x5A);
        again.Send(SignInAnswerMessage{AnswerChallenge(HashSignInKey(challenge.m_Salt, key), challenge.m_Challenge), 0,
                                       entry.m_Name});
        const std::optional<LobbyFrame> answer = again.NextAnswer();
        ASSERT_TRUE(answer);
        if (!entry.m_FlgValid) {
            RefusalMessage refusal;
            RawClient::Decode(answer, refusal);
            EXPECT_EQ(refusal.m_Code, static_cast<std::uint16_t>(LobbyRefusalCode::BadRequest));
            continue;
        }
        SignedInMessage signedIn;
        RawClient::Decode(answer, signedIn);
        EXPECT_EQ(signedIn.m_PersonaName, entry.m_Name);
        ASSERT_EQ(again.Ask<UploadAnswerMessage>(UploadScoreMessage{created.m_Board, 2, 7, {}}, ++requestId).m_Result,
                  kOk);
        const EntriesAnswerMessage rows = again.Ask<EntriesAnswerMessage>(
            DownloadEntriesMessage{created.m_Board, static_cast<std::int32_t>(LobbyEntryRange::Global), 1, 1},
            ++requestId);
        ASSERT_EQ(rows.m_Entries.size(), 1u);
        EXPECT_EQ(rows.m_Entries[0].m_PersonaName, entry.m_Name);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, LobbyServiceDatabaseTest, ::testing::Values(Kind::kSqlite, Kind::kPostgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(StoreBackend::GetKindName(info.param));
                         });

// A fatal signal leaves one line naming it and its cause, and still ends
// tarn_lobby by that signal.
TEST(LobbyServiceFatalSignalTest, EachFatalSignalLeavesALineNamingIt)
{
#ifdef TARN_SIGNALS_HELD_BY_SANITIZER
    // ThreadSanitizer holds a signal sent to the process until the thread
    // that took it next enters a call it wraps, which a busy machine can
    // put off past any bound. The sanitizer build runs this case.
    GTEST_SKIP() << "ThreadSanitizer delays the signals another process sends";
#endif
    const struct {
        int m_Signal;
        const char* m_Line;
    } kCases[] = {
        {SIGBUS, "tarn_lobby: stopped by SIGBUS: a mapped file could not be read or written"},
        {SIGSEGV, "tarn_lobby: stopped by SIGSEGV: an invalid memory access"},
        {SIGABRT, "tarn_lobby: stopped by SIGABRT: the program aborted"},
        {SIGHUP, "tarn_lobby: stopped by SIGHUP: its terminal hung up"},
        {SIGUSR1, "tarn_lobby: stopped by SIGUSR1, which it does not handle"},
    };
    for (const auto& entry : kCases) {
        const std::unique_ptr<StoreBackend> backend = StoreBackend::Make(Kind::kSqlite);
        LobbyProgram program(backend->GetAddress());
        ASSERT_TRUE(program.IsListening());
        program.Process().Signal(entry.m_Signal);
        const std::optional<std::string> line = program.Process().ReadLineStartingWith("tarn_lobby: stopped", kBound);
        ASSERT_TRUE(line) << "no line for signal " << entry.m_Signal;
        EXPECT_EQ(line->rfind(entry.m_Line, 0), 0u) << *line;
        EXPECT_EQ(program.Process().Wait(kBound), std::nullopt) << "it exited instead of dying of its signal";
    }
}

} // namespace
} // namespace middleware::client::test
