#include "LobbyServiceFixture.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientStorage.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/MachineLock.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/QuietLoopbackPort.h"

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace std::chrono_literals;
using tarn_test::MachineLock;
using tarn_test::PipedChildProcess;

constexpr auto kBound = 60s;

// Sets environment variables for the programs started while it lives.
class ScopedEnvironment {
public:
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!m_Old.contains(name)) {
            const char* old = std::getenv(name.c_str());
            m_Old[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_Old) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_Old;
};

// tarn_lobby on a free loopback port, its accounts in a SQLite file (of its
// own folder unless given).
class LobbyProgram {
public:
    explicit LobbyProgram(const std::string& database = {}, const std::string& listen = "127.0.0.1:0")
        : m_Process({TARN_LOBBY, "--listen", listen, "--database",
                     database.empty() ? "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string() : database})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound);
        if (line) m_Address = line->substr(std::string("listening on ").size());
    }
    const std::string& Address() const { return m_Address; }
    PeerEndpoint Endpoint() const { return PeerEndpoint::Parse(m_Address).value_or(PeerEndpoint{}); }
    PipedChildProcess& Process() { return m_Process; }

private:
    TemporaryFolder m_Folder;
    PipedChildProcess m_Process;
    std::string m_Address;
};

// A client program with its own user folder, signed in to `service` (empty:
// nothing configured).
class ClientProgram {
public:
    // In `home` when given, else a folder of its own.
    explicit ClientProgram(const std::optional<std::string>& service, const std::filesystem::path& home = {})
    {
        ScopedEnvironment environment;
        environment.Set("TARN_HOME", home.empty() ? m_Folder.Path().string() : home.string());
        environment.Set("TARN_LOBBY_SERVICE", service);
        m_Process = std::make_unique<PipedChildProcess>(std::vector<std::string>{TARN_LOBBY_CLIENT});
    }

    // Reads its "port" and "signed-in" lines, in either order.
    bool WaitSignedIn()
    {
        while (m_Port == 0 || m_Id == 0) {
            const std::optional<std::string> line = m_Process->ReadLine(kBound);
            if (!line) return false;
            if (line->rfind("port ", 0) == 0) m_Port = static_cast<std::uint16_t>(std::stoul(line->substr(5)));
            if (line->rfind("signed-in ", 0) == 0) m_Id = std::stoull(line->substr(10));
        }
        return true;
    }
    bool Tell(const std::string& line) { return m_Process->WriteLine(line); }
    // The rest of the first line that starts with `prefix`; empty when none came.
    std::optional<std::string> Expect(const std::string& prefix)
    {
        const std::optional<std::string> line = m_Process->ReadLineStartingWith(prefix, kBound);
        if (!line) return {};
        return line->substr(prefix.size());
    }

    PipedChildProcess& Process() { return *m_Process; }
    std::uint64_t Id() const { return m_Id; }
    std::string IdText() const { return std::to_string(m_Id); }
    std::uint16_t PeerPort() const { return m_Port; }

private:
    TemporaryFolder m_Folder;
    std::unique_ptr<PipedChildProcess> m_Process;
    std::uint64_t m_Id = 0;
    std::uint16_t m_Port = 0;
};

// tarn_lobby and two programs: create, find, join, data, chat, ping
// estimates, peer messages over ENet through the service's directory; a
// third program claiming one's id from another endpoint is refused; a
// program killed shows as 0x4 at the other.
TEST(LobbyProcessTest, TwoProgramsMeetThroughTarnLobby)
{
    LobbyProgram lobbyProgram;
    ASSERT_FALSE(lobbyProgram.Address().empty());
    ClientProgram a(lobbyProgram.Address());
    auto bProgram = std::make_unique<ClientProgram>(lobbyProgram.Address());
    ClientProgram& b = *bProgram;
    ASSERT_TRUE(a.WaitSignedIn());
    ASSERT_TRUE(b.WaitSignedIn());
    ASSERT_NE(a.Id(), b.Id());

    ASSERT_TRUE(a.Tell("create 2 4"));
    const std::optional<std::string> created = a.Expect("created ");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->substr(0, 2), "1 ");
    const std::string lobby = created->substr(2);
    ASSERT_TRUE(a.Tell("set-data " + lobby + " mode versus"));
    ASSERT_TRUE(a.Expect("data " + lobby + " " + lobby));

    ASSERT_TRUE(b.Tell("find"));
    EXPECT_EQ(b.Expect("found "), "1 " + lobby);
    ASSERT_TRUE(b.Tell("join " + lobby));
    EXPECT_EQ(b.Expect("joined "), "1");
    EXPECT_EQ(a.Expect("member " + lobby + " "), b.IdText() + " 1");

    // Each estimates its ping to the other from the other's location.
    ASSERT_TRUE(b.Tell("location"));
    const std::optional<std::string> location = b.Expect("location ");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->rfind("tarn1:", 0), 0u);
    ASSERT_TRUE(b.Tell("set-member " + lobby + " location " + *location));
    ASSERT_TRUE(a.Expect("data " + lobby + " " + b.IdText()));
    ASSERT_TRUE(a.Tell("member-data " + lobby + " " + b.IdText() + " location"));
    EXPECT_EQ(a.Expect("member-data "), *location);
    ASSERT_TRUE(a.Tell("location"));
    ASSERT_TRUE(a.Expect("location "));
    ASSERT_TRUE(a.Tell("estimate " + *location));
    const std::optional<std::string> estimate = a.Expect("estimate ");
    ASSERT_TRUE(estimate);
    EXPECT_GE(std::stoi(*estimate), 1);

    ASSERT_TRUE(b.Tell("chat " + lobby + " hello"));
    EXPECT_EQ(a.Expect("chat " + lobby + " "), b.IdText() + " hello");
    EXPECT_EQ(b.Expect("chat " + lobby + " "), b.IdText() + " hello");

    ASSERT_TRUE(a.Tell("send " + b.IdText() + " ping"));
    EXPECT_EQ(b.Expect("message "), a.IdText() + " ping");
    ASSERT_TRUE(b.Tell("send " + a.IdText() + " pong"));
    EXPECT_EQ(a.Expect("message "), b.IdText() + " pong");

    // A program claiming B's id goes to A's peer port from its own endpoint.
    PipedChildProcess impostor({TARN_CLIENT_PEER, "--id", b.IdText(), "--name", "fake", "--peer",
                                a.IdText() + "=127.0.0.1:" + std::to_string(a.PeerPort()), "--send-to", a.IdText(),
                                "--count", "3", "--seed", "5", "--expect-refusal"});
    ASSERT_TRUE(impostor.ReadLineStartingWith("port ", kBound));
    ASSERT_TRUE(impostor.WriteLine("go"));
    EXPECT_TRUE(impostor.ReadLineStartingWith("session-failed", kBound)) << "the impostor's session is refused";
    EXPECT_EQ(impostor.Wait(kBound), std::optional<int>(0));

    // Killed, B is lost at the service within its silence bound at most.
    const auto killed = std::chrono::steady_clock::now();
    b.Process().Kill();
    EXPECT_EQ(a.Expect("member " + lobby + " "), b.IdText() + " 4");
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 25s);
    bProgram.reset();

    ASSERT_TRUE(a.Tell("quit"));
    EXPECT_EQ(a.Process().Wait(kBound), std::optional<int>(0));
}

// The lines tarn_lobby prints for a command, and its exit code.
std::pair<std::vector<std::string>, std::optional<int>> RunCommand(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {TARN_LOBBY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    PipedChildProcess process(command);
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = process.ReadLine(kBound)) lines.push_back(*line);
    return {lines, process.Wait(kBound)};
}

// On a machine where the game never ran, tarn_lobby's default database (in
// the user's data folder) is made with its folder.
TEST(LobbyProcessTest, TheDefaultDatabaseIsMadeInAUserFolderThatDoesNotExistYet)
{
    TemporaryFolder folder;
    const std::filesystem::path home = folder.Path() / "never-ran";
    ScopedEnvironment environment;
    environment.Set("TARN_HOME", home.string());
    environment.Set("TARN_LOBBY_DATABASE", std::nullopt);
    const auto [lines, code] = RunCommand({"accounts"});
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_TRUE(std::filesystem::exists(home / "lobby" / "lobby.sqlite3"));
}

// Accounts, friendships and the lobby numbers outlast a restart on one
// SQLite file; a second service on it is refused while the first runs; the
// account and friend commands work on the stopped service's file.
TEST(LobbyProcessTest, TarnLobbyKeepsItsAccountsAcrossARestart)
{
    TemporaryFolder folder;
    const std::string database = "sqlite:" + (folder.Path() / "lobby.sqlite3").string();
    TemporaryFolder first;
    TemporaryFolder second;
    std::uint64_t firstId = 0;
    std::uint64_t secondId = 0;
    std::uint64_t lobbyBefore = 0;
    std::string address;
    {
        const std::unique_ptr<LobbyProgram> started = tarn_test::StartOnAQuietLoopbackPort(
            [&](const std::string& listen) { return std::make_unique<LobbyProgram>(database, listen); });
        LobbyProgram& service = *started;
        address = service.Address();
        ASSERT_FALSE(service.Address().empty());
        LinkProbe a(service.Endpoint(), first.Path(), "First");
        LinkProbe b(service.Endpoint(), second.Path(), "Second");
        ASSERT_TRUE(a.WaitSignedIn());
        ASSERT_TRUE(b.WaitSignedIn());
        firstId = a.Id();
        secondId = b.Id();
        a.Link().CreateLobby(1, 2, 4);
        const std::optional<LobbyAnswer> created = a.Await(1);
        ASSERT_TRUE(created);
        lobbyBefore = std::get<lobby::LobbyCreateAnswer>(*created).m_Lobby.m_Id;

        PipedChildProcess refused({TARN_LOBBY, "--listen", "127.0.0.1:0", "--database", database});
        EXPECT_EQ(refused.Wait(kBound), std::optional<int>(1));
        EXPECT_FALSE(refused.ReadLine(std::chrono::milliseconds(1)));

        service.Process().Signal(SIGTERM);
        EXPECT_EQ(service.Process().Wait(kBound), std::optional<int>(0));
    }

    const std::string a = std::to_string(GetIdAccountNumber(firstId));
    const std::string b = std::to_string(GetIdAccountNumber(secondId));
    EXPECT_EQ(RunCommand({"--database", database, "friends", "add", a, std::to_string(secondId)}).second,
              std::optional<int>(0));
    const auto [lines, code] = RunCommand({"--database", database, "accounts"});
    EXPECT_EQ(code, std::optional<int>(0));
    // In account order (the two registered at once).
    std::vector<std::string> expected = {a + " " + std::to_string(firstId) + " First",
                                         b + " " + std::to_string(secondId) + " Second"};
    if (firstId > secondId) std::swap(expected[0], expected[1]);
    expected.push_back("friends " + (firstId < secondId ? a + " " + b : b + " " + a));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(RunCommand({"--database", database, "friends", "add", a, a}).second, std::optional<int>(1));

    // The same address: a user folder keeps its account per service address.
    LobbyProgram restarted(database, address);
    ASSERT_FALSE(restarted.Address().empty());
    LinkProbe again(restarted.Endpoint(), first.Path(), "First");
    ASSERT_TRUE(again.WaitSignedIn());
    EXPECT_EQ(again.Id(), firstId);
    ASSERT_TRUE(WaitFor([&] { return !again.Recorder().EventsOf<lobby::LobbyFriendsEvent>().empty(); }));
    const lobby::LobbyFriendsEvent friends = again.Recorder().EventsOf<lobby::LobbyFriendsEvent>().back();
    ASSERT_EQ(friends.m_Friends.size(), 1u);
    EXPECT_EQ(friends.m_Friends[0].m_Id, secondId);
    again.Link().CreateLobby(2, 2, 4);
    const std::optional<LobbyAnswer> created = again.Await(2);
    ASSERT_TRUE(created);
    EXPECT_GT(std::get<lobby::LobbyCreateAnswer>(*created).m_Lobby.m_Id, lobbyBefore);
    restarted.Process().Signal(SIGINT);
    EXPECT_EQ(restarted.Process().Wait(kBound), std::optional<int>(0));
}

bool IsPortFree(std::uint16_t port)
{
    // As the service binds: an address only in TIME_WAIT is free.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(kLoopback);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// With nothing configured the first program runs the service at the
// default address and a second one signs in to it and joins its lobby.
TEST(LobbyProcessTest, WithNothingConfiguredTheFirstProgramRunsTheService)
{
    const MachineLock defaultPort("lobby-default-port");
    if (!IsPortFree(service::LobbyService::kDefaultPort)) {
        GTEST_SKIP() << "127.0.0.1:47650 is taken (a lobby service runs here)";
    }
    ClientProgram host(std::nullopt);
    ASSERT_TRUE(host.WaitSignedIn());
    ClientProgram guest(std::nullopt);
    ASSERT_TRUE(guest.WaitSignedIn());
    ASSERT_NE(host.Id(), guest.Id());
    ASSERT_TRUE(host.Tell("create 2 2"));
    const std::optional<std::string> created = host.Expect("created 1 ");
    ASSERT_TRUE(created);
    ASSERT_TRUE(guest.Tell("join " + *created));
    EXPECT_EQ(guest.Expect("joined "), "1");
    EXPECT_EQ(host.Expect("member " + *created + " "), guest.IdText() + " 1");
    ASSERT_TRUE(guest.Tell("quit"));
    ASSERT_TRUE(host.Tell("quit"));
    EXPECT_EQ(host.Process().Wait(kBound), std::optional<int>(0));
}

// The tag of the program's own database in a user folder, made there when
// missing.
std::uint32_t MakeProgramDatabase(const std::filesystem::path& home)
{
    const std::filesystem::path folder = home / ClientStorage::kLobbyFolder;
    std::filesystem::create_directories(folder);
    std::string error;
    const std::unique_ptr<lobby::SqliteLobbyStore> store =
        lobby::SqliteLobbyStore::Open((folder / "lobby.sqlite3").string(), error);
    EXPECT_TRUE(store) << error;
    return store ? store->GetUserIdTag() : 0;
}

// Two programs on one machine with nothing configured: when the one running
// the service closes, the other runs a service of its own (its own
// database) and signs in there; the first, started again, signs in to that
// service under an id of its own and signs nobody out. Both databases give
// their first account number 1, under different ids.
TEST(LobbyProcessTest, WhenTheProgramRunningTheServiceClosesTheOtherTakesOverAndNoIdIsTaken)
{
    const MachineLock defaultPort("lobby-default-port");
    if (!IsPortFree(service::LobbyService::kDefaultPort)) {
        GTEST_SKIP() << "127.0.0.1:47650 is taken (a lobby service runs here)";
    }
    TemporaryFolder hostHome;
    TemporaryFolder guestHome;
    // The two databases are made ahead, the guest's again while the tags
    // collide (1 time in 65,535), so that the ids below differ by design.
    const std::uint32_t hostTag = MakeProgramDatabase(hostHome.Path());
    while (MakeProgramDatabase(guestHome.Path()) == hostTag) {
        std::filesystem::remove_all(guestHome.Path() / ClientStorage::kLobbyFolder);
    }
    auto host = std::make_unique<ClientProgram>(std::nullopt, hostHome.Path());
    ASSERT_TRUE(host->WaitSignedIn());
    const std::uint64_t hostId = host->Id();
    ClientProgram guest(std::nullopt, guestHome.Path());
    ASSERT_TRUE(guest.WaitSignedIn());
    ASSERT_TRUE(host->Tell("quit"));
    EXPECT_EQ(host->Process().Wait(kBound), std::optional<int>(0));
    host.reset();

    std::vector<std::string> guestLines;
    ASSERT_TRUE(guest.Process().ReadLineStartingWith("log lobby: started the lobby service at 127.0.0.1:47650", kBound,
                                                     &guestLines));
    const std::optional<std::string> guestId = guest.Expect("signed-in ");
    ASSERT_TRUE(guestId);

    // The guest's account in its own database has the number the host's had
    // in the host's, and another id.
    EXPECT_EQ(GetIdAccountNumber(std::stoull(*guestId)), GetIdAccountNumber(hostId));
    EXPECT_NE(*guestId, std::to_string(hostId));

    ClientProgram again(std::nullopt, hostHome.Path());
    ASSERT_TRUE(again.WaitSignedIn());
    EXPECT_NE(again.IdText(), *guestId);
    EXPECT_NE(again.Id(), 0u);
    // The host's key file knew its account was another database's.
    EXPECT_NE(again.Id(), hostId);
    ASSERT_TRUE(again.Tell("quit"));
    std::vector<std::string> rest;
    while (const std::optional<std::string> line = again.Process().ReadLine(kBound)) rest.push_back(*line);
    EXPECT_EQ(again.Process().Wait(kBound), std::optional<int>(0));
    ASSERT_TRUE(guest.Tell("quit"));
    while (const std::optional<std::string> line = guest.Process().ReadLine(kBound)) rest.push_back(*line);
    EXPECT_EQ(guest.Process().Wait(kBound), std::optional<int>(0));
    for (const std::string& line : rest) {
        EXPECT_EQ(line.find("signed in from another connection"), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong sign-in answer"), std::string::npos) << line;
    }
}

// With nothing configured and a user folder whose database cannot be
// opened, the program says so once and stays signed out.
TEST(LobbyProcessTest, TheProgramsOwnServiceWithoutADatabaseLeavesItSignedOut)
{
    const MachineLock defaultPort("lobby-default-port");
    if (!IsPortFree(service::LobbyService::kDefaultPort)) {
        GTEST_SKIP() << "127.0.0.1:47650 is taken (a lobby service runs here)";
    }
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.Path() / "lobby" / "lobby.sqlite3");
    std::unique_ptr<PipedChildProcess> program;
    {
        ScopedEnvironment environment;
        environment.Set("TARN_HOME", folder.Path().string());
        environment.Set("TARN_LOBBY_SERVICE", std::nullopt);
        program = std::make_unique<PipedChildProcess>(std::vector<std::string>{TARN_LOBBY_CLIENT});
    }
    std::vector<std::string> skipped;
    ASSERT_TRUE(program->ReadLineStartingWith("log lobby: the program's own lobby service has no database", kBound,
                                              &skipped));
    // With no service started, the attempt goes on to find nobody there.
    ASSERT_TRUE(program->ReadLineStartingWith("log lobby: 127.0.0.1:47650: cannot connect", kBound, &skipped));
    for (const std::string& line : skipped) EXPECT_EQ(line.rfind("signed-in", 0), std::string::npos) << line;
    ASSERT_TRUE(program->WriteLine("quit"));
    std::vector<std::string> rest;
    while (const std::optional<std::string> line = program->ReadLine(kBound)) rest.push_back(*line);
    for (const std::string& line : rest) {
        EXPECT_EQ(line.find("has no database"), std::string::npos) << line;
        EXPECT_EQ(line.rfind("signed-in", 0), std::string::npos) << line;
    }
    EXPECT_EQ(program->Wait(kBound), std::optional<int>(0));
}

} // namespace
} // namespace middleware::client::test
