#include "LobbyServiceFixture.h"

#include "tests/client/LobbyWorld.h"
#include "tests/client/UserStatsCases.h"

#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/UserStatsRecords.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "middleware/client/service/ProgramLobbyService.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace std::chrono_literals;

// Clients signed in over TCP to one lobby service, each with its own user
// folder and the program's schema, as the program connects them.
class ServiceStatsWorldBase : public LobbyWorld {
public:
    ~ServiceStatsWorldBase() override { m_Clients.clear(); }

    int Size() const override { return static_cast<int>(m_Clients.size()); }
    Client& At(int index) override { return *m_Clients.at(static_cast<std::size_t>(index)); }
    // A round trip of every link handles every request sent before it (the
    // service answers in order); a second brings in what they caused.
    void Pump() override
    {
        for (int round = 0; round < 3; ++round) {
            for (int pass = 0; pass < 2; ++pass) {
                for (LobbyConnection* link : m_Links) link->ResolvePeer(0);
            }
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }
    std::uint64_t Id(int index) { return At(index).User().GetSteamID(); }

protected:
    void Connect(const PeerEndpoint& service, int clients)
    {
        const lobby::LobbyStatsSchema schema = LoadGameSchema();
        for (int i = 0; i < clients; ++i) {
            m_Folders.push_back(std::make_unique<TemporaryFolder>());
            LobbyConnection::Settings settings;
            settings.m_Service = service;
            settings.m_UserFolder = m_Folders.back()->Path();
            settings.m_PersonaName = "player" + std::to_string(i);
            auto link = std::make_unique<LobbyConnection>(std::move(settings));
            m_Links.push_back(link.get());
            auto client = std::make_unique<Client>();
            client->UserStats().SetSchema(schema);
            client->SetLobbyLink(std::move(link));
            m_Clients.push_back(std::move(client));
        }
        for (LobbyConnection* link : m_Links) EXPECT_TRUE(WaitFor([&] { return link->IsSignedIn(); }));
        for (const auto& client : m_Clients) {
            EXPECT_TRUE(WaitFor([&] { return client->User().BLoggedOn(); }));
        }
        Pump();
    }

    std::vector<std::unique_ptr<TemporaryFolder>> m_Folders;
    std::vector<LobbyConnection*> m_Links;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

// The service in this process on an SQLite database.
class ServiceStatsWorld final : public ServiceStatsWorldBase {
public:
    explicit ServiceStatsWorld(int clients)
    {
        std::string error;
        const std::string address = "sqlite:" + (m_Database.Path() / "lobby.sqlite3").string();
        m_Store = lobby::OpenLobbyStore(address, error);
        EXPECT_TRUE(m_Store) << error;
        m_Stats = lobby::OpenStatsStore(address, error);
        EXPECT_TRUE(m_Stats) << error;
        if (!m_Store || !m_Stats) return;
        m_Service = std::make_unique<service::LobbyService>(
            *m_Store, [this](const std::string& line) { m_Log.Add(line); },
            service::LobbyService::StatsSetup{m_Stats.get(), LoadGameSchema()});
        std::string fault;
        EXPECT_TRUE(m_Service->Listen({kLoopback, 0}, fault)) << fault;
        m_Service->Start();
        Connect(m_Service->GetListenEndpoint(), clients);
    }
    ~ServiceStatsWorld() override
    {
        m_Clients.clear();
        if (m_Service) m_Service->Stop();
    }

    const char* Name() const override { return "service"; }
    void MakeFriends(int a, int b) override { m_Service->ChangeFriendship(Id(a), Id(b), true); }
    void Disconnect(int index) override { m_Service->DropConnectionForTesting(Id(index)); }

private:
    TemporaryFolder m_Database;
    LineLog m_Log;
    std::unique_ptr<lobby::LobbyStore> m_Store;
    std::unique_ptr<lobby::LobbyStatsStore> m_Stats;
    std::unique_ptr<service::LobbyService> m_Service;
};

class UserStatsServiceCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UserStatsServiceCaseTest, RunsOnTheLobbyService)
{
    const UserStatsCase& statsCase = GetUserStatsCases().at(GetParam());
    ServiceStatsWorld world(statsCase.m_Clients);
    RunUserStatsCase(world, statsCase);
}

INSTANTIATE_TEST_SUITE_P(Table, UserStatsServiceCaseTest,
                         ::testing::Range<std::size_t>(0, GetUserStatsCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(GetUserStatsCases().at(info.param).m_Name);
                         });

// Statistics and achievements stored through one client are there for a
// new client of the same account after the service restarted on its
// database.
TEST(UserStatsServiceTest, StoredStatisticsSurviveARestartOfTheService)
{
    TemporaryFolder database;
    TemporaryFolder userFolder;
    const std::string address = "sqlite:" + (database.Path() / "lobby.sqlite3").string();
    const lobby::LobbyStatsSchema schema = LoadGameSchema();
    PeerEndpoint endpoint{kLoopback, 0};
    std::uint64_t user = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
        std::string error;
        const std::unique_ptr<lobby::LobbyStore> store = lobby::OpenLobbyStore(address, error);
        ASSERT_TRUE(store) << error;
        const std::unique_ptr<lobby::LobbyStatsStore> stats = lobby::OpenStatsStore(address, error);
        ASSERT_TRUE(stats) << error;
        service::LobbyService service(*store, [](const std::string&) {},
                                      service::LobbyService::StatsSetup{stats.get(), schema});
        ASSERT_TRUE(service.Listen(endpoint, error)) << error;
        endpoint = service.GetListenEndpoint();
        service.Start();
        {
            LobbyConnection::Settings settings;
            settings.m_Service = endpoint;
            settings.m_UserFolder = userFolder.Path();
            settings.m_PersonaName = "player";
            auto owned = std::make_unique<LobbyConnection>(std::move(settings));
            LobbyConnection& link = *owned;
            Client client;
            client.UserStats().SetSchema(schema);
            client.SetLobbyLink(std::move(owned));
            ASSERT_TRUE(WaitFor([&] { return link.IsSignedIn() && client.User().BLoggedOn(); }));
            if (run == 0) user = client.User().GetSteamID();
            EXPECT_EQ(client.User().GetSteamID(), user);
            bool received = false;
            ClientCallback<UserStatsReceived_t> heard(client.Callbacks(),
                                                      [&](const UserStatsReceived_t&) { received = true; });
            ASSERT_TRUE(client.UserStats().RequestCurrentStats());
            ASSERT_TRUE(WaitFor([&] {
                client.RunCallbacks();
                return received;
            }));
            std::int32_t value = -1;
            bool achieved = false;
            ASSERT_TRUE(client.UserStats().GetStat("rankedWins", &value));
            ASSERT_TRUE(client.UserStats().GetAchievement("yahoo", &achieved));
            if (run == 1) {
                EXPECT_EQ(value, 12);
                EXPECT_TRUE(achieved);
                continue;
            }
            EXPECT_EQ(value, 0);
            EXPECT_FALSE(achieved);
            bool stored = false;
            ClientCallback<UserStatsStored_t> storedHeard(client.Callbacks(), [&](const UserStatsStored_t& r) {
                stored = r.m_eResult == kResultOk;
            });
            ASSERT_TRUE(client.UserStats().SetStat("rankedWins", 12));
            ASSERT_TRUE(client.UserStats().SetAchievement("yahoo"));
            ASSERT_TRUE(client.UserStats().StoreStats());
            ASSERT_TRUE(WaitFor([&] {
                client.RunCallbacks();
                return stored;
            }));
        }
        service.Stop();
    }
}

// Sets an environment variable and the current folder for one case.
class ScopedProgramSetting {
public:
    ScopedProgramSetting() : m_OldFolder(std::filesystem::current_path()) {}
    ~ScopedProgramSetting()
    {
        std::error_code error;
        std::filesystem::current_path(m_OldFolder, error);
        for (const auto& [name, value] : m_OldVariables) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_OldVariables.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::filesystem::path m_OldFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_OldVariables;
};

// The program's client, connected as the program connects it, takes the
// schema file of the folder it runs in (its data folder): statistics never
// set read 0. Without the file it says so once, and they are unknown.
TEST(UserStatsServiceTest, TheProgramsClientTakesItsSchemaFile)
{
    struct Case {
        const char* name;
        bool schemaFile;
        bool knowsPlayerRank;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"with the schema file", true, true, 0},
        {"without it", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder database;
        TemporaryFolder home;
        TemporaryFolder dataFolder;
        if (c.schemaFile) {
            std::filesystem::create_directories(dataFolder.Path() / "online");
            std::filesystem::copy_file(GameSchemaPath(), dataFolder.Path() / lobby::LobbyStatsSchema::kFileName);
        }
        std::string error;
        const std::string address = "sqlite:" + (database.Path() / "lobby.sqlite3").string();
        const std::unique_ptr<lobby::LobbyStore> store = lobby::OpenLobbyStore(address, error);
        ASSERT_TRUE(store) << error;
        const std::unique_ptr<lobby::LobbyStatsStore> stats = lobby::OpenStatsStore(address, error);
        ASSERT_TRUE(stats) << error;
        service::LobbyService service(*store, [](const std::string&) {},
                                      service::LobbyService::StatsSetup{stats.get(), LoadGameSchema()});
        ASSERT_TRUE(service.Listen({kLoopback, 0}, error)) << error;
        service.Start();
        {
            ScopedProgramSetting setting;
            setting.Set("TARN_LOBBY_SERVICE", service.GetListenEndpoint().ToString());
            setting.Set("TARN_HOME", home.Path().string());
            std::filesystem::current_path(dataFolder.Path());
            LineLog warnings;
            Client client;
            ASSERT_TRUE(service::ConnectProgramClient(client, [&](const std::string& line) {
                if (line.find("statistics") != std::string::npos) warnings.Add(line);
            }));
            // The peer transport logs the user on a moment before the lobby
            // link has signed in; a request in between fails and is made again.
            std::optional<std::int32_t> result;
            ClientCallback<UserStatsReceived_t> heard(client.Callbacks(),
                                                      [&](const UserStatsReceived_t& r) { result = r.m_eResult; });
            bool asked = false;
            ASSERT_TRUE(WaitFor([&] {
                client.RunCallbacks();
                if (result == kResultOk) return true;
                if (result) {
                    result.reset();
                    asked = false;
                }
                if (!asked) asked = client.UserStats().RequestCurrentStats();
                return false;
            }));
            std::int32_t value = -1;
            EXPECT_EQ(client.UserStats().GetStat("playerRank", &value), c.knowsPlayerRank);
            EXPECT_EQ(client.UserStats().SetStat("playerRank", 3), c.knowsPlayerRank);
            EXPECT_EQ(warnings.Lines().size(), c.warnings);
            client.Shutdown();
        }
        service.Stop();
    }
}

// tarn_lobby itself on a free loopback port, on an SQLite file of its own
// folder, with the schema of the data folder it is built beside.
class ProgramStatsWorld final : public ServiceStatsWorldBase {
public:
    explicit ProgramStatsWorld(int clients)
        : m_Process({TARN_LOBBY, "--listen", "127.0.0.1:0", "--database",
                     "sqlite:" + (m_Database.Path() / "lobby.sqlite3").string(), "--schema", GameSchemaPath()})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", 60s);
        EXPECT_TRUE(line);
        if (!line) return;
        const std::optional<PeerEndpoint> endpoint =
            PeerEndpoint::Parse(line->substr(std::string("listening on ").size()));
        EXPECT_TRUE(endpoint);
        if (endpoint) Connect(*endpoint, clients);
    }
    ~ProgramStatsWorld() override { m_Clients.clear(); }

    const char* Name() const override { return "tarn_lobby"; }
    // Friendships are made by `tarn_lobby friends add` on the database;
    // the cases run here need none.
    void MakeFriends(int, int) override { ADD_FAILURE() << "no friends on the tarn_lobby world"; }
    void Disconnect(int) override { ADD_FAILURE() << "no disconnection on the tarn_lobby world"; }

private:
    TemporaryFolder m_Database;
    tarn_test::PipedChildProcess m_Process;
};

// The cases that need neither friends nor a lost connection, against the
// tarn_lobby program.
TEST(UserStatsProgramTest, CasesRunAgainstTarnLobby)
{
    for (const UserStatsCase& statsCase : GetUserStatsCases()) {
        const std::string name = statsCase.m_Name;
        if (name == "UploadsRankAndDownloadsRows") continue; // makes friends
        SCOPED_TRACE(name);
        ProgramStatsWorld world(statsCase.m_Clients);
        RunUserStatsCase(world, statsCase);
    }
}

} // namespace
} // namespace middleware::client::test
