// The lobby service's costs on loopback, each against the floor that TCP
// itself sets: a same-size TCP echo round trip between two threads.
//
// - MemberDataRoundTrip/sqlite and /postgres: one client sets its member data
//   and waits until another member's link has delivered the update (set,
//   update delivered at another member); the service runs on the store named
//   (PostgreSQL from TARN_TEST_POSTGRES, e.g. under scripts/postgres-test;
//   skipped without it).
// - SearchFourFilters: a search with four numerical filters over 1,000
//   listed lobbies (125 users in 8 lobbies each), answered at the client.
//
// Counter "ratio_to_echo": the operation's mean time divided by the mean TCP
// echo round trip of the same size, measured in the same run.

#include <benchmark/benchmark.h>

#include "middleware/client/LobbyConnection.h"
#include "middleware/client/lobby/store/PostgresLobbyStore.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"
#include "middleware/client/service/LobbyService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace middleware::client;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kEchoRounds = 2000;

// mkdtemp overwrites the X's in place, which is why the pattern is a mutable string. An empty path
// means the folder could not be made.
std::filesystem::path MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// Mean microseconds of a TCP round trip of `size` bytes each way between two
// threads on loopback (no Nagle, as the lobby wire).
double MeasureEchoMicroseconds(std::size_t size)
{
    // The zeroed address asks for port 0, so the system picks a free port at bind. getsockname
    // writes that port back into the same address, which the client side connects to further down.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // TCP may hand over a message in pieces, so this loops until the buffer is full. False means
    // the peer closed or the read failed, and that is what ends the echo thread's loop.
    const auto readAll = [](int fd, std::vector<char>& buffer) {
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    // The socket is already listening before this thread starts, so the client's connect succeeds
    // even if accept has not run yet. The lambda borrows locals by reference and must be joined
    // before the function returns.
    std::thread echo([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buffer(size);
        while (readAll(fd, buffer)) ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(size, 'x');
    const auto start = Clock::now();
    for (int round = 0; round < kEchoRounds; ++round) {
        ::send(client, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        readAll(client, buffer);
    }
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kEchoRounds;
    ::close(client);
    // Joining works only after the client socket is closed: the echo thread sits in recv until it
    // sees the end of the stream.
    echo.join();
    ::close(listener);
    return micros;
}

// Counts the events and answers a link delivers.
class Counter final : public LobbyLinkEvents {
public:
    void OnLobbySignedIn(std::uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Id = id;
        m_Changed.notify_all();
    }
    void OnLobbySignedOut() override {}
    void OnLobbyEvent(lobby::LobbyEvent event) override
    {
        // Other lobby events must not move the count, because the round-trip benchmark matches one
        // data event to one set.
        if (!std::holds_alternative<lobby::LobbyDataEvent>(event)) return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_DataEvents;
        m_Changed.notify_all();
    }
    void OnLobbyAnswer(std::uint64_t call, std::optional<LobbyAnswer> answer) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An empty answer is stored too, so the presence of the key, not its value, tells a waiter
        // that the call has finished.
        m_Answers[call] = std::move(answer);
        m_Changed.notify_all();
    }

    // Id 0 stands for "not signed in yet". Like the other waits here it has no time limit, and it
    // returns at once if the event came before the wait began.
    std::uint64_t WaitSignedIn()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Id != 0; });
        return m_Id;
    }
    std::uint64_t DataEvents()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_DataEvents;
    }
    // The count is a running total since the counter was made, not a number of further events:
    // with 3 seen so far, waiting for the next one means passing 4.
    void WaitDataEvents(std::uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_DataEvents >= count; });
    }
    // Hands the answer over and forgets it, so each call number can be waited for once; a second
    // wait blocks until another answer arrives under that number. Erasing also keeps the map from
    // growing over a long run of searches.
    std::optional<LobbyAnswer> WaitAnswer(std::uint64_t call)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Answers.contains(call); });
        std::optional<LobbyAnswer> answer = std::move(m_Answers[call]);
        m_Answers.erase(call);
        return answer;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::uint64_t m_Id = 0;
    std::uint64_t m_DataEvents = 0;
    std::map<std::uint64_t, std::optional<LobbyAnswer>> m_Answers;
};

// A link with its counter and user folder.
struct Member {
    // Blocks until the link reports its sign-in, so a constructed member can be used at once and
    // its m_Id is not 0.
    explicit Member(const PeerEndpoint& service)
        : m_Folder(MakeFolder())
    {
        LobbyConnection::Settings settings;
        settings.m_Service = service;
        settings.m_UserFolder = m_Folder;
        settings.m_PersonaName = "bench";
        m_Link = std::make_unique<LobbyConnection>(std::move(settings));
        m_Link->Attach(&m_Counter);
        m_Id = m_Counter.WaitSignedIn();
    }
    ~Member()
    {
        // The link goes first, while the counter it reports to is still alive and before its user
        // folder is deleted. Left to the implicit member destruction, it would outlive the folder.
        m_Link.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // Blocks until the lobby exists and returns its id, or 0 for an empty answer. The call number
    // must not be awaiting another answer on this member.
    std::uint64_t Create(std::uint64_t call)
    {
        m_Link->CreateLobby(call, 2, 9);
        const std::optional<LobbyAnswer> answer = m_Counter.WaitAnswer(call);
        return answer ? std::get<lobby::LobbyCreateAnswer>(*answer).m_Lobby.m_Id : 0;
    }

    std::filesystem::path m_Folder;
    Counter m_Counter;
    std::unique_ptr<LobbyConnection> m_Link;
    std::uint64_t m_Id = 0;
};

// A service on the store, on its own thread.
class Service {
public:
    explicit Service(std::unique_ptr<lobby::LobbyStore> store)
        : m_Store(std::move(store)), m_Service(*m_Store, [](const std::string&) {})
    {
        std::string fault;
        // Port 0 takes any free port, so clients must get the address from Endpoint().
        m_Service.Listen({kLoopback, 0}, fault);
        m_Service.Start();
    }
    ~Service() { m_Service.Stop(); }
    PeerEndpoint Endpoint() const { return m_Service.GetListenEndpoint(); }

private:
    // Declared before the service, which keeps a reference to it: the store is thus built first
    // and destroyed last.
    std::unique_ptr<lobby::LobbyStore> m_Store;
    service::LobbyService m_Service;
};

// Returns null with the reason in error, which the benchmarks report as their skip message. The
// folder matters to SQLite only; PostgreSQL gets the variable's value unchanged.
std::unique_ptr<lobby::LobbyStore> OpenStore(bool postgres, const std::filesystem::path& folder, std::string& error)
{
    if (!postgres) return lobby::SqliteLobbyStore::Open((folder / "lobby.sqlite3").string(), error);
    const char* server = std::getenv("TARN_TEST_POSTGRES");
    if (!server || !*server) {
        error = "TARN_TEST_POSTGRES is not set (run under scripts/postgres-test)";
        return nullptr;
    }
    return lobby::PostgresLobbyStore::Open(server, error);
}

// The benchmark library may call this several times with growing iteration counts, and each call
// builds its own store, service and members.
void MemberDataRoundTrip(benchmark::State& state, bool postgres)
{
    const std::filesystem::path folder = MakeFolder();
    std::string error;
    std::unique_ptr<lobby::LobbyStore> store = OpenStore(postgres, folder, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string value(64, 'v');
    // The member-data frame: length, kind, request id, lobby, key, value.
    const double echo = MeasureEchoMicroseconds(4 + 6 + 8 + 2 + 1 + 2 + value.size());
    {
        // This scope ends before the folder is removed. Its locals go in reverse order: both
        // members, then the service, then the store inside it.
        Service service(std::move(store));
        Member setter(service.Endpoint());
        Member watcher(service.Endpoint());
        const std::uint64_t lobbyId = setter.Create(1);
        watcher.m_Link->JoinLobby(2, lobbyId);
        // The watcher has to be in the lobby before the first set, or the wait for its update
        // might never end.
        watcher.m_Counter.WaitAnswer(2);
        std::uint64_t round = 0;
        // Data events that arrived during the setup are taken as the baseline, so they are not
        // mistaken for the first round's update.
        std::uint64_t seen = watcher.m_Counter.DataEvents();
        const auto start = Clock::now();
        for (auto _ : state) {
            // The appended round number makes every value differ from the one before. Only one set
            // is under way at a time, since the next waits for the watcher's event.
            setter.m_Link->SetMemberData(lobbyId, "k", value + std::to_string(++round));
            watcher.m_Counter.WaitDataEvents(++seen);
        }
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                              static_cast<double>(state.iterations());
        state.counters["echo_us"] = echo;
        state.counters["ratio_to_echo"] = micros / echo;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Runs on SQLite only. The echo it is compared with carries 4 + 6 + 2 + 4 * 15 = 72 bytes each
// way, the size of the request and not of the answer.
void SearchFourFilters(benchmark::State& state)
{
    const std::filesystem::path folder = MakeFolder();
    std::string error;
    std::unique_ptr<lobby::LobbyStore> store = OpenStore(false, folder, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The search request: four filters of a one-letter key.
    const double echo = MeasureEchoMicroseconds(4 + 6 + 2 + 4 * (2 + 1 + 8 + 4));
    {
        Service service(std::move(store));
        // Held by pointer because a member contains a mutex and cannot be moved when the vector
        // grows. The owners stay connected throughout the searches.
        std::vector<std::unique_ptr<Member>> owners;
        std::uint64_t call = 1;
        for (int user = 0; user < 125; ++user) {
            owners.push_back(std::make_unique<Member>(service.Endpoint()));
            Member& owner = *owners.back();
            for (int i = 0; i < 8; ++i) {
                // Numbers the lobbies 0 to 999 across all users; user 124 with i = 7 gives 999.
                const int n = user * 8 + i;
                const std::uint64_t lobbyId = owner.Create(call++);
                for (const char* key : {"a", "b", "c", "d"}) {
                    // Spreads the values evenly: 7919 shares no factor with 100, so any 100
                    // consecutive lobbies take each value from 0 to 99 once per key. Lobby 2 gets
                    // a = (15838 + 97) % 100 = 35, then b = 36, c = 37 and d = 38.
                    owner.m_Link->SetLobbyData(lobbyId, key, std::to_string((n * 7919 + key[0]) % 100));
                }
            }
        }
        Member searcher(service.Endpoint());
        lobby::LobbySearch search;
        // Lobby 2 (35, 36, 37, 38) passes all four, while lobby 1 fails the first with a = 16. By
        // their values 690 of the 1,000 lobbies match; the last filter excludes none, as no value
        // exceeds 99.
        search.m_Filters = {{"a", 20, lobby::LobbyComparison::GreaterThan},
                            {"b", 90, lobby::LobbyComparison::LessThan},
                            {"c", 5, lobby::LobbyComparison::NotEqual},
                            {"d", 99, lobby::LobbyComparison::EqualToOrLessThan}};
        std::size_t listed = 0;
        const auto start = Clock::now();
        for (auto _ : state) {
            searcher.m_Link->SearchLobbies(call, search);
            // The number moves on only after the wait, so the request and its answer share it. It
            // continues from the owners' calls, starting at 1001.
            const std::optional<LobbyAnswer> answer = searcher.m_Counter.WaitAnswer(call++);
            // Keeps the last search's result count, reported as "listed" so that a run which found
            // nothing shows up.
            listed = answer ? std::get<lobby::LobbySearchAnswer>(*answer).m_Lobbies.size() : 0;
        }
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                              static_cast<double>(state.iterations());
        state.counters["listed"] = static_cast<double>(listed);
        state.counters["echo_us"] = echo;
        state.counters["ratio_to_echo"] = micros / echo;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Real time is needed because the service works on its own thread while this one sleeps in a wait,
// which CPU time would leave out.
BENCHMARK_CAPTURE(MemberDataRoundTrip, sqlite, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(MemberDataRoundTrip, postgres, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SearchFourFilters)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
