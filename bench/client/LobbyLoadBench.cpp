// The lobby service under a burst of score uploads: how long chat and search
// take while every other signed-in player uploads scores as fast as the
// service answers them.
//
// - ChatAndSearchUnderUploads/sqlite/100, /sqlite/1000, /sqlite/5000,
//   /postgres/100, /postgres/1000, /postgres/5000: the service in this process on the store named (SQLite in
//   a temporary folder; PostgreSQL on a fresh database of the server
//   TARN_TEST_POSTGRES names, skipped without it) with that many players
//   signed in over loopback TCP. One of them sits in a lobby and alternates
//   a chat entry and a search, each waited for, kProbeRounds times; all the
//   others upload a score each, wait for the answers, and again, until the
//   probe is done. The service's quotas (connections, registrations, chat
//   and upload rates, the sign-in deadline) are lifted: one address carries
//   every player.
//
// Counters: chat_p50_us, chat_p99_us, search_p50_us, search_p99_us (the
// probe's round trips), uploads_per_s (answered uploads) and stored_per_s
// (those answered Ok; the rest waited past the worker's time-out: busy).

#include <benchmark/benchmark.h>

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbySignIn.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "middleware/client/service/LobbyService.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace middleware::client;
using namespace middleware::client::lobby;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kProbeRounds = 300;

// A client that speaks the wire by hand, blocking.
class WireClient {
public:
    explicit WireClient(const PeerEndpoint& service)
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(service.m_Port);
        address.sin_addr.s_addr = htonl(service.m_Address);
        m_FlgGood = ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~WireClient() { ::close(m_Socket); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    template <class Message>
    void Send(const Message& message, std::uint32_t requestId = 1)
    {
        const std::vector<std::uint8_t> bytes = EncodeLobbyMessage(message, requestId);
        m_FlgGood = m_FlgGood && ::send(m_Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(bytes.size());
    }
    // The next frame other than pings and events.
    std::optional<LobbyFrame> Next()
    {
        LobbyFrame frame;
        for (;;) {
            while (!m_Splitter.Next(frame)) {
                if (!m_FlgGood || !m_Splitter.IsGood()) return std::nullopt;
                std::uint8_t chunk[65536];
                const ssize_t got = ::recv(m_Socket, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    m_FlgGood = false;
                    return std::nullopt;
                }
                m_Splitter.Append(std::span(chunk, static_cast<std::size_t>(got)));
            }
            const auto kind = frame.m_Kind;
            if (kind == static_cast<std::uint16_t>(LobbyKind::Ping)) continue;
            if (kind >= static_cast<std::uint16_t>(LobbyKind::MemberChange) &&
                kind <= static_cast<std::uint16_t>(LobbyKind::TicketVerdict)) {
                continue;
            }
            return frame;
        }
    }
    // The next frame of that kind, skipping others; false when the link went.
    template <class Message>
    bool Expect(Message& message)
    {
        for (std::optional<LobbyFrame> frame = Next(); frame; frame = Next()) {
            if (frame->m_Kind != static_cast<std::uint16_t>(Message::kKind)) continue;
            std::string fault;
            return DecodeLobbyMessage(*frame, message, fault);
        }
        return false;
    }
    bool IsGood() const { return m_FlgGood; }

private:
    int m_Socket = -1;
    bool m_FlgGood = false;
    LobbyFrameSplitter m_Splitter;
};

SignInKey BenchKey()
{
    SignInKey key{};
    key.fill(0x42);
    return key;
}

// Registers and signs in a group of clients, each step sent to all of them
// before any answer is read; false when one failed.
bool SignInGroup(std::span<const std::unique_ptr<WireClient>> clients)
{
    for (const auto& client : clients) {
        client->Send(HelloMessage{}, 0);
        client->Send(RegisterMessage{});
    }
    for (const auto& client : clients) {
        RegisterSaltMessage salt;
        if (!client->Expect(salt)) return false;
        client->Send(RegisterHashMessage{HashSignInKey(salt.m_Salt, BenchKey())});
    }
    for (const auto& client : clients) {
        RegisteredMessage registered;
        if (!client->Expect(registered)) return false;
        client->Send(SignInMessage{registered.m_UserId});
    }
    for (const auto& client : clients) {
        SignInChallengeMessage challenge;
        if (!client->Expect(challenge)) return false;
        const Digest answer = AnswerChallenge(HashSignInKey(challenge.m_Salt, BenchKey()), challenge.m_Challenge);
        client->Send(SignInAnswerMessage{answer, 0, "bench"});
    }
    for (const auto& client : clients) {
        SignedInMessage signedIn;
        if (!client->Expect(signedIn)) return false;
    }
    return true;
}

// Signs every client in, kSignInGroup at a time: each registration is
// answered once committed, and a burst of thousands of them (one commit
// each) outlasts the service's answer bound on SQLite.
constexpr std::size_t kSignInGroup = 250;

bool SignInAll(const std::vector<std::unique_ptr<WireClient>>& clients)
{
    for (std::size_t first = 0; first < clients.size(); first += kSignInGroup) {
        const std::size_t count = std::min(kSignInGroup, clients.size() - first);
        if (!SignInGroup(std::span(clients).subspan(first, count))) return false;
    }
    return true;
}

bool RunPostgres(PGconn* connection, const std::string& sql)
{
    PGresult* result = PQexec(connection, sql.c_str());
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    return done;
}

// The service's database: "sqlite:" a file in a temporary folder, or a fresh
// PostgreSQL database dropped when the value goes.
class BenchDatabase {
public:
    explicit BenchDatabase(bool postgres)
    {
        static int count = 0;
        if (!postgres) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) return;
            m_Folder = pattern;
            m_Address = "sqlite:" + (m_Folder / "lobby.sqlite3").string();
            return;
        }
        const char* server = std::getenv("TARN_TEST_POSTGRES");
        if (server == nullptr || *server == '\0') return;
        m_Server = server;
        m_Name = "tarn_load_" + std::to_string(::getpid()) + "_" + std::to_string(count++);
        PGconn* pg = PQconnectdb(m_Server.c_str());
        const bool created = PQstatus(pg) == CONNECTION_OK && RunPostgres(pg, "CREATE DATABASE " + m_Name);
        PQfinish(pg);
        if (!created) return;
        PQconninfoOption* options = PQconninfoParse(m_Server.c_str(), nullptr);
        for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr; ++option) {
            if (option->val == nullptr || std::string(option->keyword) == "dbname") continue;
            m_Address += std::string(option->keyword) + "='" + option->val + "' ";
        }
        PQconninfoFree(options);
        m_Address += "dbname=" + m_Name;
    }
    ~BenchDatabase()
    {
        if (!m_Folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Folder, ignored);
        }
        if (m_Name.empty() || m_Address.empty()) return;
        PGconn* pg = PQconnectdb(m_Server.c_str());
        RunPostgres(pg, "DROP DATABASE IF EXISTS " + m_Name + " WITH (FORCE)");
        PQfinish(pg);
    }
    const std::string& Address() const { return m_Address; }

private:
    std::filesystem::path m_Folder;
    std::string m_Server;
    std::string m_Name;
    std::string m_Address;
};

double Percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void ChatAndSearchUnderUploads(benchmark::State& state, bool postgres)
{
    const auto players = static_cast<std::size_t>(state.range(0));
    // Two sockets a player (client and service) in this one process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * players + 256));
    ::setrlimit(RLIMIT_NOFILE, &files);

    BenchDatabase database(postgres);
    if (database.Address().empty()) {
        state.SkipWithError("TARN_TEST_POSTGRES is not set (run under scripts/postgres-test)");
        return;
    }
    std::string error;
    std::optional<LobbyStatsSchema> schema =
        LobbyStatsSchema::Load(std::filesystem::path(TARN_SOURCE_DIR) / "data" / LobbyStatsSchema::kFileName, error);
    const std::unique_ptr<DatabaseLobbyStore> store = OpenLobbyStore(database.Address(), error);
    const std::unique_ptr<LobbyStatsStore> stats = store ? OpenStatsStore(database.Address(), error) : nullptr;
    if (!schema || !stats) {
        state.SkipWithError(error.c_str());
        return;
    }
    service::LobbyService lobbyService(*store, {}, service::LobbyService::StatsSetup{stats.get(), std::move(*schema)});
    // Every player comes from one address and uploads as fast as it is
    // answered: the service's quotas would refuse most of that. What is
    // measured is the service's work, so they are lifted (a rate that never
    // refills runs full).
    service::LobbyServiceLimits limits;
    // The last group signs in long after every player connected.
    limits.m_SignInDeadlineMs = 3'600'000;
    limits.m_MaxConnections = players + 16;
    limits.m_MaxConnectionsPerAddress = players + 16;
    const service::LobbyRate unlimited{std::uint64_t{1} << 40, 0};
    limits.m_RegistrationsPerAddress = unlimited;
    limits.m_ChatLines = unlimited;
    limits.m_ScoreUploads = unlimited;
    lobbyService.SetLimits(limits);
    if (!lobbyService.Listen({kLoopback, 0}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    lobbyService.Start();

    std::vector<std::unique_ptr<WireClient>> clients;
    for (std::size_t i = 0; i < players; ++i) {
        clients.push_back(std::make_unique<WireClient>(lobbyService.GetListenEndpoint()));
    }
    if (!SignInAll(clients)) {
        state.SkipWithError("the players could not sign in");
        return;
    }
    WireClient& probe = *clients.front();
    BoardAnswerMessage board;
    CreateAnswerMessage lobby;
    probe.Send(FindBoardMessage{"Player Rank"});
    probe.Expect(board);
    probe.Send(CreateLobbyMessage{2, 4});
    if (!probe.Expect(lobby) || lobby.m_Result != 1 || board.m_Result != 1) {
        state.SkipWithError("no lobby or board for the probe");
        return;
    }

    std::vector<double> chats;
    std::vector<double> searches;
    std::atomic<bool> stop{false};
    std::uint64_t uploads = 0;
    std::uint64_t stored = 0;
    const Clock::time_point started = Clock::now();
    for (auto _ : state) {
        std::thread uploaders([&] {
            for (std::int32_t round = 1; !stop.load(); ++round) {
                for (std::size_t i = 1; i < clients.size(); ++i) {
                    clients[i]->Send(UploadScoreMessage{board.m_Board, 2, round, {}});
                }
                for (std::size_t i = 1; i < clients.size(); ++i) {
                    UploadAnswerMessage answer;
                    if (!clients[i]->Expect(answer)) continue;
                    ++uploads;
                    if (answer.m_Result == 1) ++stored;
                }
            }
        });
        for (int round = 0; round < kProbeRounds; ++round) {
            Clock::time_point sent = Clock::now();
            probe.Send(SendChatMessage{lobby.m_LobbyId, "probe"}, 2);
            DoneMessage done;
            probe.Expect(done);
            chats.push_back(MicrosecondsSince(sent));
            sent = Clock::now();
            probe.Send(SearchLobbiesMessage{}, 3);
            SearchAnswerMessage found;
            probe.Expect(found);
            searches.push_back(MicrosecondsSince(sent));
        }
        stop = true;
        uploaders.join();
    }
    const double seconds = MicrosecondsSince(started) / 1e6;
    state.counters["chat_p50_us"] = Percentile(chats, 0.5);
    state.counters["chat_p99_us"] = Percentile(chats, 0.99);
    state.counters["search_p50_us"] = Percentile(searches, 0.5);
    state.counters["search_p99_us"] = Percentile(searches, 0.99);
    state.counters["uploads_per_s"] = static_cast<double>(uploads) / seconds;
    state.counters["stored_per_s"] = static_cast<double>(stored) / seconds;
    clients.clear();
    lobbyService.Stop();
}

} // namespace

BENCHMARK_CAPTURE(ChatAndSearchUnderUploads, sqlite, false)
    ->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ChatAndSearchUnderUploads, postgres, true)
    ->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
