// The lobby service's limits, each met once: the request or connection it
// refuses and its one log line. The service reads a clock the test moves,
// so that deadlines and rates never wait for real time.

#include "LobbyServiceFixture.h"
#include "RawLobbyClient.h"

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "middleware/client/service/LobbyServiceLimits.h"

#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace lobby;
using service::LobbyServiceLimits;

constexpr std::uint32_t kLoopback2 = 0x7F000002;
constexpr std::uint32_t kLoopback3 = 0x7F000003;
constexpr std::int32_t kLimitExceeded = static_cast<std::int32_t>(LobbyStatsResult::LimitExceeded);
constexpr std::int32_t kOk = static_cast<std::int32_t>(LobbyStatsResult::Ok);

constexpr const char* kSchema = "stat wins\n"
                                "board Most Wins descending numeric\n"
                                "monthly Monthly Wins descending numeric\n";

// A service with the given limits, statistics on SQLite, and a clock of the
// test's.
class LimitedService {
public:
    explicit LimitedService(const LobbyServiceLimits& limits)
    {
        std::string error;
        const std::string address = "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string();
        m_Store = OpenLobbyStore(address, error);
        m_Stats = OpenStatsStore(address, error);
        std::optional<LobbyStatsSchema> schema = LobbyStatsSchema::Parse(kSchema, "schema", error);
        EXPECT_TRUE(m_Store && m_Stats && schema) << error;
        m_Service = std::make_unique<RunningService>(
            0, kLoopback, m_Store, service::LobbyService::StatsSetup{m_Stats.get(), *schema},
            [this, limits](service::LobbyService& service) {
                service.SetLimits(limits);
                service.SetClockForTesting([this] { return m_NowMs.load(); });
            });
    }
    ~LimitedService() { m_Service.reset(); }

    PeerEndpoint Endpoint() const { return m_Service->Endpoint(); }
    LineLog& Log() { return m_Service->Log(); }
    void Advance(std::int64_t ms) { m_NowMs += ms; }
    // Whether the line came, once.
    bool Logged(const std::string& line) { return WaitFor([&] { return Log().Count(line) == 1; }); }

private:
    TemporaryFolder m_Folder;
    std::atomic<std::int64_t> m_NowMs{1'000'000};
    std::shared_ptr<LobbyStore> m_Store;
    std::unique_ptr<LobbyStatsStore> m_Stats;
    std::unique_ptr<RunningService> m_Service;
};

template <class Message>
Message AnswerOf(RawClient& client, LobbyKind kind)
{
    std::optional<LobbyFrame> frame = client.NextAnswer();
    while (frame && frame->m_Kind != static_cast<std::uint16_t>(kind)) frame = client.NextAnswer();
    Message message{};
    RawClient::Decode(frame, message);
    return message;
}

std::uint16_t BusyCode() { return static_cast<std::uint16_t>(LobbyRefusalCode::Busy); }

void ExpectBusy(RawClient& client)
{
    const RefusalMessage refusal = AnswerOf<RefusalMessage>(client, LobbyKind::Refusal);
    EXPECT_EQ(refusal.m_Code, BusyCode()) << refusal.m_Text;
}

std::uint64_t CreateLobby(RawClient& client)
{
    client.Send(CreateLobbyMessage{2, 4}, 1);
    return AnswerOf<CreateAnswerMessage>(client, LobbyKind::CreateAnswer).m_LobbyId;
}

std::uint64_t FindBoard(RawClient& client, const std::string& name)
{
    return client.Ask<BoardAnswerMessage>(FindBoardMessage{name}, 7).m_Board;
}

// Sends the bytes in chunks and their share; the share's answer.
ShareAnswerMessage Share(RawClient& client, const std::vector<std::uint8_t>& bytes, std::uint32_t requestId)
{
    for (const std::vector<std::uint8_t>& chunk : EncodeFileChunks(bytes, requestId)) client.SendBytes(chunk);
    return client.Ask<ShareAnswerMessage>(ShareFileMessage{"replay", static_cast<std::uint32_t>(bytes.size())},
                                          requestId);
}

// Answers a wrong answer to the sign-in challenge of `user`.
void AnswerWrongly(RawClient& client, std::uint64_t user)
{
    client.Send(SignInMessage{user});
    AnswerOf<SignInChallengeMessage>(client, LobbyKind::SignInChallenge);
    client.Send(SignInAnswerMessage{{}, 0, "guess"});
    EXPECT_EQ(AnswerOf<RefusalMessage>(client, LobbyKind::Refusal).m_Code,
              static_cast<std::uint16_t>(LobbyRefusalCode::WrongAnswer));
}

struct LimitCase {
    const char* m_Name;
    std::function<void(LobbyServiceLimits&)> m_Tighten;
    // Meets the limit; answers the log line it should have written once.
    std::function<std::string(LimitedService&)> m_Meet;
};

TEST(LobbyServiceLimitsTest, EachLimitRefusesWithItsOneLogLine)
{
    const std::vector<LimitCase> cases = {
        {"a deadline to sign in, whatever the client sends",
         [](LobbyServiceLimits&) {},
         [](LimitedService& service) {
             RawClient signedIn(service.Endpoint());
             signedIn.SignInAsNew();
             RawClient idle(service.Endpoint());
             idle.Greet();
             service.Advance(LobbyServiceLimits::kSignInDeadlineMs - 1);
             idle.Send(PingMessage{1}, 0);
             EXPECT_EQ(AnswerOf<PongMessage>(idle, LobbyKind::Pong).m_Stamp, 1u) << "still open a moment before";
             service.Advance(1);
             EXPECT_TRUE(idle.WaitClosed());
             // The signed-in client goes on.
             EXPECT_EQ(signedIn.Ask<LobbyDataAnswerMessage>(RequestLobbyDataMessage{5}).m_Found, 0);
             return idle.LogName() + " closed: not signed in within 10 s";
         }},
        {"connections from one address",
         [](LobbyServiceLimits& limits) { limits.m_MaxConnectionsPerAddress = 2; },
         [](LimitedService& service) {
             RawClient first(service.Endpoint());
             RawClient second(service.Endpoint());
             first.Greet();
             second.Greet();
             RawClient third(service.Endpoint());
             ExpectBusy(third);
             EXPECT_TRUE(third.WaitClosed());
             RawClient elsewhere(service.Endpoint(), kLoopback2);
             elsewhere.Greet();
             return std::string("refusing connections from 127.0.0.1: 2 open, the most from one address");
         }},
        {"connections in total",
         [](LobbyServiceLimits& limits) { limits.m_MaxConnections = 2; },
         [](LimitedService& service) {
             RawClient first(service.Endpoint());
             RawClient second(service.Endpoint(), kLoopback2);
             first.Greet();
             second.Greet();
             RawClient third(service.Endpoint(), kLoopback3);
             ExpectBusy(third);
             EXPECT_TRUE(third.WaitClosed());
             return std::string("refusing connections: 2 open, the most at once");
         }},
        {"registrations from one address",
         [](LobbyServiceLimits& limits) { limits.m_RegistrationsPerAddress = {2, 60000}; },
         [](LimitedService& service) {
             for (int i = 0; i < 2; ++i) RawClient(service.Endpoint()).SignInAsNew();
             RawClient third(service.Endpoint());
             third.Greet();
             third.Send(RegisterMessage{});
             ExpectBusy(third);
             // A token back after its refill time.
             service.Advance(60000);
             RawClient later(service.Endpoint());
             EXPECT_NE(later.SignInAsNew(), 0u);
             return std::string("registrations from 127.0.0.1 slowed: more than 2 in a row");
         }},
        {"wrong sign-in answers for one account",
         [](LobbyServiceLimits& limits) { limits.m_WrongAnswersPerAccount = {2, 60000}; },
         [](LimitedService& service) {
             RawClient owner(service.Endpoint());
             const std::uint64_t user = owner.SignInAsNew();
             RawClient guesser(service.Endpoint());
             guesser.Greet();
             AnswerWrongly(guesser, user);
             AnswerWrongly(guesser, user);
             guesser.Send(SignInMessage{user});
             ExpectBusy(guesser);
             return "sign-ins as user " + std::to_string(user) + " slowed: more than 2 wrong answers";
         }},
        {"wrong sign-in answers from one address",
         [](LobbyServiceLimits& limits) { limits.m_WrongAnswersPerAddress = {2, 60000}; },
         [](LimitedService& service) {
             RawClient first(service.Endpoint());
             const std::uint64_t user = first.SignInAsNew();
             RawClient second(service.Endpoint());
             const std::uint64_t other = second.SignInAsNew();
             RawClient guesser(service.Endpoint());
             guesser.Greet();
             AnswerWrongly(guesser, user);
             AnswerWrongly(guesser, user);
             guesser.Send(SignInMessage{other});
             ExpectBusy(guesser);
             return std::string("sign-ins from 127.0.0.1 slowed: more than 2 wrong answers");
         }},
        {"chat lines",
         [](LobbyServiceLimits& limits) { limits.m_ChatLines = {2, 60000}; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             const std::uint64_t user = client.SignInAsNew();
             const std::uint64_t lobbyId = CreateLobby(client);
             for (std::uint32_t line = 1; line <= 2; ++line) {
                 client.Send(SendChatMessage{lobbyId, "hi"}, line);
                 AnswerOf<DoneMessage>(client, LobbyKind::Done);
             }
             client.Send(SendChatMessage{lobbyId, "hi"}, 3);
             ExpectBusy(client);
             return "chat of user " + std::to_string(user) + " slowed: more than 2 lines in a row";
         }},
        {"score uploads",
         [](LobbyServiceLimits& limits) { limits.m_ScoreUploads = {2, 60000}; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             const std::uint64_t user = client.SignInAsNew();
             const std::uint64_t board = FindBoard(client, "Most Wins");
             for (std::int32_t score = 1; score <= 2; ++score) {
                 EXPECT_EQ(client.Ask<UploadAnswerMessage>(UploadScoreMessage{board, 2, score, {}}).m_Result, kOk);
             }
             EXPECT_EQ(client.Ask<UploadAnswerMessage>(UploadScoreMessage{board, 2, 3, {}}).m_Result, kLimitExceeded);
             return "score uploads of user " + std::to_string(user) + " slowed: more than 2 in a row";
         }},
        {"board creation",
         [](LobbyServiceLimits& limits) { limits.m_BoardCreations = {1, 60000}; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             const std::uint64_t user = client.SignInAsNew();
             EXPECT_EQ(client.Ask<BoardAnswerMessage>(FindOrCreateBoardMessage{"Monthly Wins_2024_0", 2, 1}).m_Result,
                       kOk);
             EXPECT_EQ(client.Ask<BoardAnswerMessage>(FindOrCreateBoardMessage{"Monthly Wins_2024_1", 2, 1}).m_Result,
                       kLimitExceeded);
             return "board creation by user " + std::to_string(user) + " slowed: more than 1 in a row";
         }},
        {"shared files",
         [](LobbyServiceLimits& limits) { limits.m_SharedFiles = {1, 60000}; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             const std::uint64_t user = client.SignInAsNew();
             EXPECT_EQ(Share(client, std::vector<std::uint8_t>(10, 1), 20).m_Result, kOk);
             EXPECT_EQ(Share(client, std::vector<std::uint8_t>(10, 2), 21).m_Result, kLimitExceeded);
             return "shared files of user " + std::to_string(user) + " slowed: more than 1 in a row";
         }},
        {"shared bytes",
         [](LobbyServiceLimits& limits) { limits.m_SharedBytes = {100, 60000}; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             const std::uint64_t user = client.SignInAsNew();
             EXPECT_EQ(Share(client, std::vector<std::uint8_t>(60, 1), 20).m_Result, kOk);
             EXPECT_EQ(Share(client, std::vector<std::uint8_t>(60, 2), 21).m_Result, kLimitExceeded);
             return "shared bytes of user " + std::to_string(user) + " slowed: more than 100 in a row";
         }},
        {"bytes of unfinished uploads, all together",
         [](LobbyServiceLimits& limits) { limits.m_MaxUnfinishedUploadBytes = 1000; },
         [](LimitedService& service) {
             RawClient parking(service.Endpoint());
             parking.SignInAsNew();
             RawClient late(service.Endpoint());
             late.SignInAsNew();
             const std::vector<std::uint8_t> bytes(800, 3);
             for (const std::vector<std::uint8_t>& chunk : EncodeFileChunks(bytes, 30)) parking.SendBytes(chunk);
             // Its chunk is in once the service answered what came after it.
             parking.Ask<LobbyDataAnswerMessage>(RequestLobbyDataMessage{5}, 31);
             EXPECT_EQ(Share(late, bytes, 40).m_Result, kLimitExceeded);
             EXPECT_EQ(parking.Ask<ShareAnswerMessage>(ShareFileMessage{"replay", 800}, 30).m_Result, kOk);
             return std::string("refusing upload chunks: unfinished uploads hold 800 bytes, the most at once");
         }},
        {"time of an unfinished upload",
         [](LobbyServiceLimits& limits) { limits.m_UnfinishedUploadMs = 5000; },
         [](LimitedService& service) {
             RawClient client(service.Endpoint());
             client.SignInAsNew();
             const std::vector<std::uint8_t> bytes(100, 4);
             for (const std::vector<std::uint8_t>& chunk : EncodeFileChunks(bytes, 30)) client.SendBytes(chunk);
             client.Ask<LobbyDataAnswerMessage>(RequestLobbyDataMessage{5}, 31);
             service.Advance(5000);
             const std::string line = client.LogName() + " refused: share file: an upload unfinished after 5 s dropped";
             EXPECT_TRUE(service.Logged(line));
             EXPECT_EQ(client.Ask<ShareAnswerMessage>(ShareFileMessage{"replay", 100}, 30).m_Result, kLimitExceeded);
             return line;
         }},
        {"bytes of a search answer, the rest in pages",
         [](LobbyServiceLimits& limits) { limits.m_MaxSearchAnswerBytes = 30; },
         [](LimitedService& service) {
             RawClient owner(service.Endpoint());
             owner.SignInAsNew();
             std::vector<std::uint64_t> lobbies;
             for (int i = 0; i < 3; ++i) lobbies.push_back(CreateLobby(owner));
             // Each entry is above the cap: a page of one, naming the next.
             owner.Send(SearchLobbiesMessage{{}, 0}, 9);
             EXPECT_EQ(AnswerOf<SearchEntryMessage>(owner, LobbyKind::SearchEntry).m_LobbyId, lobbies[0]);
             const SearchAnswerMessage page = AnswerOf<SearchAnswerMessage>(owner, LobbyKind::SearchAnswer);
             EXPECT_EQ(page.m_Count, 1);
             EXPECT_EQ(page.m_NextAfter, lobbies[0]);
             // The program's own client reads every page.
             TemporaryFolder folder;
             LinkProbe seeker(service.Endpoint(), folder.Path(), "Seeker");
             EXPECT_TRUE(seeker.WaitSignedIn());
             seeker.Link().SearchLobbies(1, {});
             const std::optional<LobbyAnswer> found = seeker.Await(1);
             EXPECT_TRUE(found && std::get<LobbySearchAnswer>(*found).m_Lobbies.size() == 3u);
             return owner.LogName() + " search answered in pages of at most 30 bytes";
         }},
    };
    for (const LimitCase& limit : cases) {
        SCOPED_TRACE(limit.m_Name);
        LobbyServiceLimits limits;
        limit.m_Tighten(limits);
        LimitedService service(limits);
        const std::string line = limit.m_Meet(service);
        EXPECT_TRUE(service.Logged(line)) << line;
    }
}

// With no descriptor left the accept loop waits instead of spinning, and
// takes the waiting client once one is free again.
TEST(LobbyServiceLimitsTest, TheAcceptLoopWaitsForDescriptors)
{
#ifdef TARN_TYPE_CHECKS_NEED_DESCRIPTORS
    // The undefined-behaviour sanitizer opens a pipe to probe an object's
    // memory whenever its small cache of checked types misses, from any of
    // the service's threads: with no descriptor left that probe fails and
    // it reports a valid object as having an invalid type. The
    // ThreadSanitizer build runs this case.
    GTEST_SKIP() << "the type checks of this build need descriptors themselves";
#endif
    RunningService service;
    ASSERT_TRUE(service.IsListening());
    service.Service().CallOnLoopForTesting([] {});
    const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(waiting, 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;
    // Every descriptor up to a low limit taken.
    limit.rlim_cur = static_cast<rlim_t>(waiting + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> fillers;
    for (int filler = ::dup(waiting); filler >= 0; filler = ::dup(waiting)) fillers.push_back(filler);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(service.Endpoint().m_Port);
    address.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const bool logged = WaitFor([&] { return service.Log().Count("cannot accept a connection (") == 1; });
    for (const int filler : fillers) ::close(filler);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(logged);
    EXPECT_EQ(service.Log().Count("trying again every 500 ms"), 1u);
    // The waiting client hears the service's hello.
    const timeval bound{30, 0};
    ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::uint8_t header[6] = {};
    EXPECT_EQ(::recv(waiting, header, sizeof header, MSG_WAITALL), static_cast<ssize_t>(sizeof header));
    ::close(waiting);
    TemporaryFolder folder;
    LinkProbe probe(service.Endpoint(), folder.Path(), "Later");
    EXPECT_TRUE(probe.WaitSignedIn());
}

} // namespace
} // namespace middleware::client::test
