// Two networked clients in this process and tarn_lobby in its own: both
// post scores, one shares a won match's replay on its monthly entry, and the
// other's replay thread fetches it from there for the replay store.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayDownloader.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "app/replay/ReplayDownloadSource.h"
#include "app/replay/ReplayFile.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/LobbyConnection.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/TemporaryFolder.h"
#include "tarn_test/WaitFor.h"
#include "tests/client/lobby/store/StoreBackends.h"

#include <gtest/gtest.h>

namespace application {
namespace {

namespace client = middleware::client;
using namespace std::chrono_literals;
using Details = SteamLeaderboardDetails;

// Callers put their pumping inside the condition, so it has side effects and is meant to run again
// and again until it holds or 60 seconds pass.
bool WaitFor(const std::function<bool()>& condition) { return tarn_test::WaitFor(condition, 60s); }

// tarn_lobby on a free loopback port, on a fresh database (an SQLite file or
// a database of the test's PostgreSQL server), with the game's schema.
class LobbyProgram {
public:
    // Port 0 lets the system pick the port, so the real one is known only from the line the
    // program prints once it listens.
    explicit LobbyProgram(const std::string& database)
        : m_Process({TARN_LOBBY, "--listen", "127.0.0.1:0", "--database", database, "--schema",
                     std::string(TARN_DATA_DIR) + "/online/schema.txt"})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", 60s);
        // The prefix is cut off, so "listening on host:4000" leaves "host:4000" to parse. Without
        // that line the endpoint stays empty, which the test checks before it makes a client.
        if (line) m_Endpoint = client::PeerEndpoint::Parse(line->substr(std::string("listening on ").size()));
    }
    const std::optional<client::PeerEndpoint>& Endpoint() const { return m_Endpoint; }

private:
    tarn_test::PipedChildProcess m_Process;
    std::optional<client::PeerEndpoint> m_Endpoint;
};

// One player's program: a client signed in over TCP with the services the
// program builds on it.
class NetworkedPlayer {
public:
    NetworkedPlayer(const client::PeerEndpoint& service, const std::string& name)
    {
        client::LobbyConnection::Settings settings;
        settings.m_Service = service;
        settings.m_UserFolder = m_Folder.Path();
        settings.m_PersonaName = name;
        auto link = std::make_unique<client::LobbyConnection>(std::move(settings));
        // The client takes ownership of the link in the next line, so the raw pointer is taken
        // first and is good only while m_Client keeps that link.
        m_Link = link.get();
        m_Client.SetLobbyLink(std::move(link));
    }

    bool WaitSignedIn()
    {
        // No callbacks are run here, so both conditions have to come true without a pump.
        return WaitFor([&] { return m_Link->IsSignedIn() && m_Client.User().BLoggedOn(); });
    }
    // A round trip of the link brings every answer to requests sent before
    // it; the pump then delivers them.
    void Pump()
    {
        // The result is dropped because only the round trip matters. It has to come before
        // RunCallbacks, or the answers it brings would wait for the next pump.
        m_Link->ResolvePeer(0);
        m_Client.RunCallbacks();
    }

    client::Client& Client() { return m_Client; }
    std::uint64_t Id() { return m_Client.User().GetSteamID(); }

private:
    // Declared before m_Client, so the folder is still there while the client and its link are
    // torn down.
    tarn_test::TemporaryFolder m_Folder;
    client::LobbyConnection* m_Link = nullptr;

public:
    // Declaration order is construction order here: the board finder takes the client, the replay
    // uploader takes both, and the score uploader takes all of these and the progress record.
    // Moving a member up would hand it an object not yet built.
    client::Client m_Client;
    GameProgress m_Progress;
    Details m_Leaderboards{m_Client, nullptr};
    SteamReplayUploader m_Replays{m_Client, m_Leaderboards, ReplayFile::GetInstance()};
    SteamScoreUploader m_Scores{m_Client, m_Leaderboards, m_Replays, m_Progress, nullptr};
};

// Hands the replay thread's finished download to the replay store, as the
// ranking browse does.
class ThreadDownloadSource final : public ReplayDownloadSource {
public:
    explicit ThreadDownloadSource(RankingReplayReadThread& thread) : m_Thread(thread) {}
    std::optional<ReplayDownload> TakeDownload() override
    {
        // Until the thread has finished this gives nothing, so TakeResult is not called on a
        // running download.
        return m_Thread.IsFinished() ? m_Thread.TakeResult() : std::nullopt;
    }

private:
    RankingReplayReadThread& m_Thread;
};

ReplayRecord MakePatternRecord()
{
    std::vector<std::uint8_t> bytes(ReplayRecord::kSize);
    // Gives 5, 18, 31 and so on, wrapping at 253 (i = 20 gives 265 % 253 = 12). As 13 and 253
    // share no factor, 253 bytes in a row all differ, so a shifted or swapped byte shows up in the
    // comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + 5) % 253);
    ReplayRecord record;
    record.AssignBytes(bytes);
    return record;
}

using StoreKind = tarn_test::StoreBackend::Kind;

class ServicesProcessTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(ServicesProcessTest, AReplaySharedOnTheMonthlyEntryReachesTheOtherPlayersReplayStore)
{
    // Locals go in reverse order: the players first, then the lobby program, and the database it
    // was started on last.
    const std::unique_ptr<tarn_test::StoreBackend> database = tarn_test::StoreBackend::Make(GetParam());
    if (const std::string reason = database->GetUnavailableReason(); !reason.empty()) {
        // With CI set to exactly "true" an unavailable database fails the test; anywhere else it
        // is skipped with the reason.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    tarn_test::ScopedTarnHome home;
    LobbyProgram lobby(database->GetAddress());
    ASSERT_TRUE(lobby.Endpoint());
    NetworkedPlayer sharer(*lobby.Endpoint(), "sharer");
    NetworkedPlayer reader(*lobby.Endpoint(), "reader");
    ASSERT_TRUE(sharer.WaitSignedIn());
    ASSERT_TRUE(reader.WaitSignedIn());

    for (NetworkedPlayer* player : {&sharer, &reader}) {
        // Update and Pump take turns until every board is found, since the uploads below need the
        // handle of the monthly board.
        ASSERT_TRUE(WaitFor([&] {
            player->m_Leaderboards.Update();
            player->Pump();
            return player->m_Leaderboards.GetFoundCount() == Details::kBoardCount;
        }));
    }
    // The ranks and rows checked later rely on both scores landing on one board, which differing
    // monthly names would prevent.
    EXPECT_EQ(sharer.m_Leaderboards.GetMonthlyName(), reader.m_Leaderboards.GetMonthlyName());

    // Both post a ranked result, one after the other.
    std::int32_t sharerRank = 0;
    std::int32_t readerRank = 0;
    // The sharer's 7 is settled before the reader's 4 is posted. Were the reader first on an empty
    // board, its rank could come back as 1 instead of 2.
    sharer.m_Scores.UploadScore(sharer.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 7, 0, {1, 2, 3},
                                SteamScoreUploader::kKindRanked, &sharerRank);
    ASSERT_TRUE(WaitFor([&] {
        sharer.Pump();
        return !sharer.m_Scores.IsBusy();
    }));
    reader.m_Scores.UploadScore(reader.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 4, 0, {1, 2, 3},
                                SteamScoreUploader::kKindRanked, &readerRank);
    ASSERT_TRUE(WaitFor([&] {
        reader.Pump();
        return !reader.m_Scores.IsBusy();
    }));
    // ApplyRanks writes the ranks through the pointers given to UploadScore, so both locals must
    // live until here and are read only afterwards.
    sharer.m_Scores.ApplyRanks();
    reader.m_Scores.ApplyRanks();
    EXPECT_EQ(sharerRank, 1);
    EXPECT_EQ(readerRank, 2);

    // The sharer shares its replay and attaches it to its monthly entry.
    const ReplayRecord record = MakePatternRecord();
    // One store serves the whole process, so the sharer and the reader use the same object in
    // turn.
    ReplayFile& replays = ReplayFile::GetInstance();
    replays.ClearIndex();
    replays.AllocRecord();
    {
        std::lock_guard lock(replays.GetRecordMutex());
        *replays.GetRecord() = record;
    }
    ASSERT_TRUE(replays.EntryReplayData(false, true));
    // Builds the upload form in the store's file buffer, so it has to run before ShareFile.
    replays.WriteReplayData();
    sharer.m_Replays.ShareFile();
    ASSERT_TRUE(WaitFor([&] {
        sharer.Pump();
        const std::int32_t state = sharer.m_Replays.GetState();
        // Failure ends the wait too, so it is reported at once by the check below and not after 60
        // seconds.
        return state == SteamReplayUploader::kStateDone || state == SteamReplayUploader::kStateFailed;
    }));
    ASSERT_EQ(sharer.m_Replays.GetState(), SteamReplayUploader::kStateDone);
    // Empties the shared store, so the record compared at the end can only have come through the
    // reader's download.
    replays.FinalizeReplay();
    replays.ClearIndex();

    // The reader finds it on the monthly board's top row.
    client::ClientUserStats& stats = reader.Client().UserStats();
    client::ClientCallResult<client::LeaderboardScoresDownloaded_t> rows(reader.Client().Callbacks());
    std::optional<client::LeaderboardScoresDownloaded_t> downloaded;
    rows.Set(stats.DownloadLeaderboardEntries(reader.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins),
                                              client::kLeaderboardRequestGlobal, 1, 10),
             [&](const client::LeaderboardScoresDownloaded_t& result, bool ioFailure) {
                 // A failed call leaves `downloaded` empty but still goes inactive, so the wait
                 // ends and the assertion after it reports the failure.
                 if (!ioFailure) downloaded = result;
             });
    ASSERT_TRUE(WaitFor([&] {
        reader.Pump();
        return !rows.IsActive();
    }));
    ASSERT_TRUE(downloaded);
    ASSERT_EQ(downloaded->m_cEntryCount, 2);
    client::LeaderboardEntry_t top{};
    ASSERT_TRUE(stats.GetDownloadedLeaderboardEntry(downloaded->m_hSteamLeaderboardEntries, 0, &top, nullptr, 0));
    EXPECT_EQ(top.m_steamIDUser, sharer.Id());
    // This handle is the reader's only lead to the replay: it is read from the board entry and
    // passed to the download thread.
    EXPECT_EQ(top.m_hUGC, sharer.m_Replays.GetUgcHandle());

    SteamReplayDownloader downloader(reader.Client());
    RankingReplayReadThread thread(top.m_hUGC, &downloader);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] {
        // The download's answers are delivered by this player's callbacks, so the test has to keep
        // pumping while the thread works.
        reader.Pump();
        return thread.IsFinished();
    }));
    EXPECT_EQ(thread.GetError(), RankingReplayReadThread::kErrorNone);

    // The replay store takes the record byte for byte.
    ThreadDownloadSource source(thread);
    // The store outlives `source`, so the previous source is put back right after the one call
    // that needs it; otherwise the store would keep a pointer to a dead local.
    ReplayDownloadSource* previous = replays.SetDownloadSource(&source);
    replays.SetDownloadData();
    replays.SetDownloadSource(previous);
    {
        std::lock_guard lock(replays.GetRecordMutex());
        ASSERT_NE(replays.GetRecord(), nullptr);
        EXPECT_EQ(replays.GetRecord()->GetBytes(), record.GetBytes());
    }
    EXPECT_NE(replays.GetSaveTime(), 0u);
    replays.FinalizeReplay();
}

INSTANTIATE_TEST_SUITE_P(Stores, ServicesProcessTest, ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                             // GoogleTest adds this to the test's name, so it must be unique for
                             // each store kind and free of spaces and punctuation.
                             return std::string(tarn_test::StoreBackend::GetKindName(info.param));
                         });

} // namespace
} // namespace application
