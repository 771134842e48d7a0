#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/services/UserStatsRequester.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "app/progress/GameProgressOnline.h"
#include "app/replay/ReplayFile.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application::services_test {

namespace client = middleware::client;

// 2024-01-31 23:59:00 UTC and 2024-12-15 12:00:00 UTC.
constexpr std::uint32_t kJanuary2024 = 1706745540;
constexpr std::uint32_t kDecember2024 = 1734264000;

// The game's schema as the lobby service reads it.
inline client::lobby::LobbyStatsSchema LoadGameSchema()
{
    std::string error;
    std::optional<client::lobby::LobbyStatsSchema> schema =
        client::lobby::LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/online/schema.txt", error);
    return schema ? *schema : client::lobby::LobbyStatsSchema{};
}

// A recognisable record: byte i is (i * 7 + seed) mod 251.
inline ReplayRecord MakePatternRecord(std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(ReplayRecord::kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    ReplayRecord record;
    record.AssignBytes(bytes);
    return record;
}

// Has the replay store build the upload form of `record` in its file
// buffer, as it does before a won ranked match's replay is shared.
inline void PrepareUploadForm(const ReplayRecord& record)
{
    ReplayFile& replays = ReplayFile::GetInstance();
    replays.ClearIndex();
    replays.AllocRecord();
    {
        std::lock_guard lock(replays.GetRecordMutex());
        *replays.GetRecord() = record;
    }
    replays.EntryReplayData(false, true);
    replays.WriteReplayData();
}

// Leaves the replay store without a record or buffer.
inline void ClearReplayStore()
{
    ReplayFile& replays = ReplayFile::GetInstance();
    replays.FinalizeReplay();
    replays.ClearIndex();
}

// The statistics service as the finder sees it: counts requests; the test
// clears the pending flag as an arriving answer would.
class CountingStatsRequester final : public UserStatsRequester {
public:
    bool IsRequestPending() const override { return m_FlgPending.load(); }
    void RequestStats() override
    {
        m_FlgPending = true;
        ++m_Requests;
    }

    std::atomic<bool> m_FlgPending{false};
    std::atomic<int> m_Requests{0};
};

// The account's online data as the progress record reads it.
class ScriptedProgressOnline final : public GameProgressOnline {
public:
    bool IsStatisticsReceived() const override { return true; }
    const OnlineAccountData* GetPlayRecord() override { return &m_Data; }

    OnlineAccountData m_Data;
};

// One player on the hub: a client with its finder, replay uploader and score
// uploader, and a progress record of its own.
class HubPlayer {
public:
    HubPlayer(client::ClientHub& hub, std::uint64_t id, const std::string& name)
        : m_Client(std::make_unique<client::Client>(hub.CreateTransport(id, name))),
          m_Leaderboards(*m_Client, &m_Stats),
          m_Replays(*m_Client, m_Leaderboards, ReplayFile::GetInstance()),
          m_Scores(*m_Client, m_Leaderboards, m_Replays, m_Progress, nullptr)
    {
        m_Client->SetLobbyLink(hub.CreateLobbyLink(id));
        m_Progress.SetOnline(&m_Online);
    }

    client::Client& Client() { return *m_Client; }
    std::uint64_t Id() { return m_Client->User().GetSteamID(); }

    // The player's rank and ranked points, as the account and the progress
    // record hold them.
    void SetRank(std::uint32_t rank, std::uint32_t rankPoints)
    {
        m_Online.m_Data.m_PlayRecord.m_RankClass = rank;
        m_Online.m_Data.m_PlayRecord.m_RankPoints = rankPoints;
        m_Progress.UpdateOnlineRecord();
    }

    // The rows of a board as one download answers them.
    struct Row {
        client::LeaderboardEntry_t m_Entry;
        std::vector<std::int32_t> m_Details;
    };

    std::unique_ptr<client::Client> m_Client;
    CountingStatsRequester m_Stats;
    ScriptedProgressOnline m_Online;
    GameProgress m_Progress;
    SteamLeaderboardDetails m_Leaderboards;
    SteamReplayUploader m_Replays;
    SteamScoreUploader m_Scores;
};

// Players of one in-process hub, whose clock is the online clock, on the
// game's schema and a fresh user folder. The service's clock starts at
// `serverTime`.
class ServicesHub {
public:
    static constexpr std::uint32_t kFirstId = 500;

    explicit ServicesHub(int players, std::uint32_t serverTime = kDecember2024)
    {
        m_Hub.SetStatsSchema(LoadGameSchema());
        m_Hub.SetServerTime(serverTime);
        for (int i = 0; i < players; ++i) {
            const std::uint64_t id = client::MakeUserId(kFirstId + static_cast<std::uint32_t>(i));
            m_Players.push_back(std::make_unique<HubPlayer>(m_Hub, id, "player" + std::to_string(i)));
            m_Hub.SetLoggedOn(id, true);
        }
        Pump();
    }
    // The players go before the hub they are on.
    ~ServicesHub() { m_Players.clear(); }

    HubPlayer& At(int index) { return *m_Players.at(static_cast<std::size_t>(index)); }
    client::ClientHub& Hub() { return m_Hub; }
    tarn_test::ManualOnlineClock& Clock() { return m_Clock; }

    // Requests reach the service at a poll and their answers arrive at the
    // next; a few rounds settle every chain one step starts.
    void Pump(int rounds = 4)
    {
        for (int round = 0; round < rounds; ++round) {
            for (const auto& player : m_Players) player->m_Client->RunCallbacks();
        }
    }

    // One step of the hub's clock by each player's lobby delay set with
    // SetDelay: the requests made before it reach the service, then their
    // answers arrive.
    void Step()
    {
        m_Clock.AdvanceMs(m_DelayMs);
        Pump();
        m_Clock.AdvanceMs(m_DelayMs);
        Pump();
    }
    void SetDelay(std::int64_t delayMs)
    {
        m_DelayMs = delayMs;
        for (const auto& player : m_Players) m_Hub.SetLobbyDelayMs(player->Id(), delayMs);
    }

    // Steps the finder until every board is found (bounded).
    bool FindAllBoards(HubPlayer& player)
    {
        for (int step = 0; step < 100 && player.m_Leaderboards.GetFoundCount() < SteamLeaderboardDetails::kBoardCount;
             ++step) {
            player.m_Leaderboards.Update();
            Step();
        }
        return player.m_Leaderboards.GetFoundCount() == SteamLeaderboardDetails::kBoardCount;
    }

    // Uploads and their follow-ups until the uploader is idle (bounded); the
    // ranks that arrived reach their destinations.
    bool SettleUploads(HubPlayer& player)
    {
        for (int step = 0; step < 100 && player.m_Scores.IsBusy(); ++step) Step();
        Pump();
        player.m_Scores.ApplyRanks();
        return !player.m_Scores.IsBusy();
    }

    // The rows of one download (bounded wait); empty when it failed.
    std::vector<HubPlayer::Row> Download(HubPlayer& player, std::uint64_t board, std::int32_t request,
                                         std::int32_t start, std::int32_t end);

private:
    tarn_test::ScopedTarnHome m_Home;
    client::ClientHub m_Hub;
    tarn_test::ManualOnlineClock m_Clock{&m_Hub};
    std::vector<std::unique_ptr<HubPlayer>> m_Players;
    std::int64_t m_DelayMs = 0;
};

} // namespace application::services_test
