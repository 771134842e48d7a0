/*
 * Runs the real tarn_lobby program as a child process and checks that statistics stored by one
 * client are read back after both sides were restarted. LobbyProgram owns the process, and
 * ProgramSide is a client with a progress record of its own. A ProgramSide must sign in before it
 * can receive or store, and each of these steps polls through WaitFor, whose condition also pumps
 * the client. The database and the user folder belong to the fixture and are what carries over
 * from the first run to the second. The test runs once for each store backend.
 */
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/online/services/SteamStats.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/LobbyConnection.h"
#include "middleware/client/PeerDirectory.h"
#include "middleware/client/UserStatsRecords.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/QuietLoopbackPort.h"
#include "tarn_test/TemporaryFolder.h"
#include "tests/client/lobby/store/StoreBackends.h"
#include "tests/online/stats/GameSchemaHub.h"

namespace application {
namespace {

namespace client = middleware::client;
using namespace std::chrono_literals;
using Kind = tarn_test::StoreBackend::Kind;

constexpr auto kBound = 60s;

// Ends when `done` holds or after the generous bound; whether it held.
bool WaitFor(const std::function<bool()>& done)
{
    // A steady clock, so that a change of the system time neither shortens nor lengthens the wait.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        // The condition is more than a check: the callers run the client's callbacks in it, so the
        // client makes progress only as often as this loop calls it.
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // Asked once more, so that a condition that came true during the last sleep still counts.
    return done();
}

// tarn_lobby on a loopback port (free, or the one given) over the test's
// database, with the game's statistics schema.
class LobbyProgram {
public:
    // Returns once the program has said where it listens. Without such a line within the bound the
    // address stays empty, which the tests check instead of an exception.
    LobbyProgram(const std::string& database, const std::string& listen)
        : m_Process({TARN_LOBBY, "--listen", listen, "--database", database})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound);
        // Cuts off the announcement and keeps what follows it, the address that clients connect
        // to.
        if (line) m_Address = line->substr(std::string("listening on ").size());
    }
    const std::string& Address() const { return m_Address; }
    // Asks the program to end and waits for it. True only for exit code 0; another code, or no
    // exit within the bound, gives false.
    bool Stop()
    {
        m_Process.Signal(SIGTERM);
        return m_Process.Wait(kBound) == std::optional<int>(0);
    }

private:
    tarn_test::PipedChildProcess m_Process;
    std::string m_Address;
};

// The program's side: a client signed in to the service from its user
// folder, with the statistics on a progress record of its own.
class ProgramSide {
public:
    ProgramSide(const std::string& address, const std::filesystem::path& userFolder)
    {
        client::LobbyConnection::Settings settings;
        settings.m_Service = client::PeerEndpoint::Parse(address).value_or(client::PeerEndpoint{});
        settings.m_UserFolder = userFolder;
        settings.m_PersonaName = "player";
        auto link = std::make_unique<client::LobbyConnection>(std::move(settings));
        // Taken before the link is moved into the client, which owns it from then on. The pointer
        // is used only while m_Client lives.
        m_Link = link.get();
        // As the program does: the schema names the statistics never set.
        if (const auto schema = tarn_stats_test::LoadGameSchema()) m_Client.UserStats().SetSchema(*schema);
        m_Client.SetLobbyLink(std::move(link));
        // Comes last, because it works on the client and on the progress record, both of which
        // have to be set up.
        m_Stats = std::make_unique<SteamStats>(m_Client, m_Progress);
    }
    // The statistics object was built on the client and the progress record, so it goes before
    // them.
    ~ProgramSide() { m_Stats.reset(); }

    bool WaitSignedIn()
    {
        return WaitFor([&] {
            m_Client.RunCallbacks();
            // Both have to hold: the connection has signed in, and the client has taken notice of
            // it.
            return m_Link->IsSignedIn() && m_Client.User().BLoggedOn();
        });
    }
    // Asks for the statistics and ends frames until they are in the
    // progress record.
    bool Receive()
    {
        m_Stats->RequestStats();
        return WaitFor([&] {
            m_Client.RunCallbacks();
            // The callbacks only take the answer in; this frame hook applies it to the progress
            // record.
            m_Stats->OnRendererEvent(SteamStats::kApplyHook);
            return m_Stats->IsReceived();
        });
    }
    // Stores the play record's statistics and waits for the service's answer.
    bool Store(const OnlineAccountData& data)
    {
        bool stored = false;
        // Listens before the store is sent, so that the answer can't be missed. An answer with
        // another result leaves the flag false, and the wait then runs to its bound and gives
        // false.
        client::ClientCallback<client::UserStatsStored_t> listener(
            m_Client.Callbacks(), [&](const client::UserStatsStored_t& record) {
                stored = record.m_eResult == client::kResultOk;
            });
        m_Stats->StoreAll(&data);
        return WaitFor([&] {
            m_Client.RunCallbacks();
            return stored;
        });
    }

    client::Client& Client() { return m_Client; }
    GameProgress& Progress() { return m_Progress; }

private:
    client::Client m_Client;
    client::LobbyConnection* m_Link = nullptr;
    GameProgress m_Progress;
    std::unique_ptr<SteamStats> m_Stats;
};

class StatsLobbyProcessTest : public ::testing::TestWithParam<Kind> {
protected:
    // A backend that can't be used here skips its test, but fails it where the environment has CI
    // set to exactly "true", so that a missing database doesn't go unnoticed there.
    void SetUp() override
    {
        m_Backend = tarn_test::StoreBackend::Make(GetParam());
        const std::string reason = m_Backend->GetUnavailableReason();
        if (!reason.empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (required under CI=true)";
            GTEST_SKIP() << reason;
        }
    }

    std::unique_ptr<tarn_test::StoreBackend> m_Backend;
    // Used by both runs of the program, so that the second one signs in with the account of the
    // first.
    tarn_test::TemporaryFolder m_UserFolder;
};

// What the program stores at the end of an online game is what it reads
// after both it and tarn_lobby were restarted.
TEST_P(StatsLobbyProcessTest, StatisticsOutliveARestartOfTheProgramAndOfTarnLobby)
{
    // These values go in through the play record. The character's points and count are set on the
    // progress record further down, and one store has to send both.
    OnlineAccountData data;
    data.m_QuitCount = 1;
    data.m_PlayRecord.m_Points = 31'000;
    data.m_PlayRecord.m_RankClass = 14;
    data.m_PlayRecord.m_RankPoints = 2'500;
    data.m_PlayRecord.m_RankWins = 12;
    data.m_PlayRecord.m_RankLongestStreak = 5;
    data.m_PlayRecord.m_PlayWins = 20;
    data.m_PlayRecord.m_PlayEndCount = 33;

    std::string address;
    {
        // The inner scope ends the first run completely: the client goes first, then the service,
        // and only then is the address used again.
        const std::unique_ptr<LobbyProgram> service = tarn_test::StartOnAQuietLoopbackPort(
            [&](const std::string& listen) { return std::make_unique<LobbyProgram>(m_Backend->GetAddress(), listen); });
        ASSERT_FALSE(service->Address().empty());
        address = service->Address();
        ProgramSide program(address, m_UserFolder.Path());
        ASSERT_TRUE(program.WaitSignedIn());
        // The stored statistics are read first, so that the changes below are made on a record
        // that has already been filled and isn't overwritten by a late answer.
        ASSERT_TRUE(program.Receive());
        program.Progress().SetCharacterOnlinePoints(9, 45'000);
        *program.Progress().FindOnlineCount(9, 0) = 17;
        ASSERT_TRUE(program.Store(data));
        ASSERT_TRUE(service->Stop());
    }

    // The same address: the user folder keeps its account per address.
    LobbyProgram restarted(m_Backend->GetAddress(), address);
    // An empty or different address means that the service didn't come back where the account is
    // known, and the rest would prove nothing.
    ASSERT_EQ(restarted.Address(), address);
    // This side starts with a new progress record, so the values checked below can only come from
    // the service.
    ProgramSide program(address, m_UserFolder.Path());
    ASSERT_TRUE(program.WaitSignedIn());
    ASSERT_TRUE(program.Receive());
    const GameProgress::OnlineRecord& record = program.Progress().GetOnlineRecord();
    EXPECT_EQ(record.m_Points, 31'000);
    // The test stores no level itself; 2 is what goes with 31,000 points.
    EXPECT_EQ(record.m_Level, 2);
    EXPECT_EQ(record.m_RankWord, 14);
    EXPECT_EQ(record.m_RankPoints, 2'500);
    EXPECT_EQ(record.m_RankWins, 12);
    EXPECT_EQ(record.m_RankLongestStreak, 5);
    EXPECT_EQ(record.m_PlayWins, 20);
    EXPECT_EQ(record.m_PlayEndCount, 33);
    // The first number of the block is the quit count, stored as 1 above.
    EXPECT_EQ(program.Progress().StatisticsBlock()[0], 1);
    EXPECT_EQ(program.Progress().FindCharacterOnline(9)->m_Points, 45'000);
    EXPECT_EQ(*program.Progress().FindOnlineCount(9, 0), 17);
    // No top character was set either. Character 9 is the only one that was given points, 45,000
    // of them.
    EXPECT_EQ(record.m_TopCharacterId, 9);
    EXPECT_EQ(record.m_TopCharacterLevel, 2);
    ASSERT_TRUE(restarted.Stop());
}

INSTANTIATE_TEST_SUITE_P(Stores, StatsLobbyProcessTest, ::testing::Values(Kind::kSqlite, Kind::kPostgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Names each run after its backend instead of its index, so that a
                             // failure shows which store it concerns.
                             return std::string(tarn_test::StoreBackend::GetKindName(info.param));
                         });

} // namespace
} // namespace application
