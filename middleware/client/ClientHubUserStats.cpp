#include "middleware/client/ClientHub.h"

#include "middleware/client/UserStatsRecords.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"

#include <algorithm>
#include <set>
#include <type_traits>

namespace middleware::client {

namespace {

std::int32_t ToResult(lobby::LobbyStatsResult result)
{
    return static_cast<std::int32_t>(result);
}

bool IsOk(lobby::LobbyStatsResult result)
{
    return result == lobby::LobbyStatsResult::Ok;
}

// Every statistic of the schema with its value (0 when never set) and every
// achievement with its state, so that the client knows the schema's names.
StatsFetchAnswer ToAnswer(const lobby::LobbyStatsAnswer& stats, const lobby::LobbyStatsSchema& schema)
{
    StatsFetchAnswer answer{ToResult(stats.m_Result), {}, {}};
    if (!IsOk(stats.m_Result)) return answer;
    for (const std::string& name : schema.GetStats()) {
        const auto set = std::find_if(stats.m_Stats.m_Stats.begin(), stats.m_Stats.m_Stats.end(),
                                      [&](const lobby::LobbyStatValue& value) { return value.m_Name == name; });
        answer.m_Stats.emplace_back(name, set == stats.m_Stats.m_Stats.end() ? 0 : set->m_Value);
    }
    const std::set<std::string> unlocked(stats.m_Stats.m_Achievements.begin(), stats.m_Stats.m_Achievements.end());
    for (const std::string& name : schema.GetAchievements()) {
        answer.m_Achievements.emplace_back(name, unlocked.contains(name));
    }
    return answer;
}

BoardFindAnswer ToAnswer(const lobby::LobbyBoardAnswer& board)
{
    const bool found = IsOk(board.m_Result);
    return BoardFindAnswer{found, found ? board.m_Board.m_Handle : 0, board.m_Board.m_Name};
}

EntriesAnswer ToAnswer(const lobby::LobbyEntriesAnswer& entries)
{
    EntriesAnswer answer{ToResult(entries.m_Result), entries.m_Board, {}, entries.m_EntryCount};
    for (const lobby::LobbyEntry& entry : entries.m_Entries) {
        answer.m_Rows.push_back(
            {entry.m_User, entry.m_GlobalRank, entry.m_Score, entry.m_Details, entry.m_File, entry.m_PersonaName});
    }
    return answer;
}

} // namespace

bool ClientHub::SetStatsSchema(lobby::LobbyStatsSchema schema)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return SetStatsSchemaLocked(std::move(schema));
}

bool ClientHub::SetStatsSchemaLocked(lobby::LobbyStatsSchema schema)
{
    m_StatsRules.reset();
    std::string error;
    m_StatsStore = lobby::OpenMemoryStatsStore(error);
    if (!m_StatsStore) return false;
    lobby::LobbyStatsRules::Neighbours neighbours{
        [this](std::uint64_t user) { return m_Lobbies.ListFriends(user); },
        [this](std::uint64_t user) { return m_Lobbies.GetPersonaName(user); }};
    // The service's clock and handles from the hub's own clock and generator,
    // so that every run is the same.
    m_StatsRules = std::make_unique<lobby::LobbyStatsRules>(
        *m_StatsStore, std::move(schema), std::move(neighbours),
        [this] { return m_StartSeconds * 1000 + NowMs(); },
        [this]() -> std::optional<std::uint64_t> {
            const std::uint64_t high = m_Random();
            return (high << 32) | m_Random();
        });
    return m_StatsRules->IsReady();
}

void ClientHub::SetServerTime(std::uint32_t seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_StartSeconds = static_cast<std::int64_t>(seconds) - NowMs() / 1000;
}

bool ClientHub::SeedLeaderboardEntry(std::string_view board, std::uint64_t user, std::int32_t score,
                                     std::span<const std::int32_t> details)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_StatsRules && !SetStatsSchemaLocked(lobby::LobbyStatsSchema{})) return false;
    const lobby::LobbyBoardAnswer found = m_StatsRules->FindOrCreateBoard(board, lobby::LobbyBoardSort::Descending,
                                                                          lobby::LobbyBoardDisplay::Numeric);
    if (!IsOk(found.m_Result)) return false;
    const lobby::LobbyUploadAnswer uploaded = m_StatsRules->UploadScore(
        user, found.m_Board.m_Handle, lobby::LobbyUploadMethod::ForceUpdate, score, details);
    return IsOk(uploaded.m_Result);
}

int ClientHub::GetEntryDownloadCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_EntryDownloads;
}

void ClientHub::ActivateOverlay(std::uint64_t id, bool active)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DeliverUserStatsLocked(id, [active](UserStatsLinkEvents& events) { events.OnOverlayActivated(active); });
}

void ClientHub::AttachUserStats(std::uint64_t id, UserStatsLinkEvents* events)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_LobbyUsers.find(id);
    if (found == m_LobbyUsers.end()) return;
    found->second.m_StatsEvents = events;
    if (!events) {
        std::erase_if(found->second.m_Inbox, [](const LobbyDelivery& d) { return bool(d.m_DeliverStats); });
    }
}

// Runs after the user's delay like every lobby request; a user no longer
// signed in by then gets an empty answer.
void ClientHub::RequestUserStats(std::uint64_t id, std::uint64_t call, UserStatsRequest request)
{
    RequestLobby(id, [this, id, call, request = std::move(request)] {
        std::optional<UserStatsAnswer> answer;
        if (m_Lobbies.IsSignedIn(id)) answer = RunUserStatsLocked(id, request);
        DeliverUserStatsLocked(id, [call, answer = std::move(answer)](UserStatsLinkEvents& events) {
            events.OnUserStatsAnswer(call, answer);
        });
    });
}

std::optional<UserStatsAnswer> ClientHub::RunUserStatsLocked(std::uint64_t id, const UserStatsRequest& request)
{
    if (!m_StatsRules && !SetStatsSchemaLocked(lobby::LobbyStatsSchema{})) return std::nullopt;
    lobby::LobbyStatsRules& rules = *m_StatsRules;
    return std::visit(
        [&](const auto& r) -> UserStatsAnswer {
            using Request = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Request, StatsFetchRequest>) {
                return ToAnswer(rules.RequestStats(id), rules.GetSchema());
            } else if constexpr (std::is_same_v<Request, StatsStoreRequest>) {
                lobby::LobbyStatsChange change;
                for (const auto& [name, value] : r.m_Stats) change.m_Stats.push_back({name, value});
                change.m_Achievements = r.m_Achievements;
                const lobby::LobbyStoreStatsAnswer stored = rules.StoreStats(id, change);
                return StatsStoreAnswer{ToResult(stored.m_Result), stored.m_NewAchievements};
            } else if constexpr (std::is_same_v<Request, BoardFindRequest>) {
                if (!r.m_FlgCreate) return ToAnswer(rules.FindBoard(r.m_Name));
                return ToAnswer(rules.FindOrCreateBoard(r.m_Name, static_cast<lobby::LobbyBoardSort>(r.m_SortMethod),
                                                        static_cast<lobby::LobbyBoardDisplay>(r.m_DisplayType)));
            } else if constexpr (std::is_same_v<Request, ScoreUploadRequest>) {
                const lobby::LobbyUploadAnswer uploaded = rules.UploadScore(
                    id, r.m_Board, static_cast<lobby::LobbyUploadMethod>(r.m_Method), r.m_Score, r.m_Details);
                return ScoreUploadAnswer{IsOk(uploaded.m_Result), r.m_Board,          uploaded.m_Score,
                                         uploaded.m_FlgChanged,   uploaded.m_NewRank, uploaded.m_PreviousRank};
            } else if constexpr (std::is_same_v<Request, EntriesRequest>) {
                ++m_EntryDownloads;
                return ToAnswer(rules.DownloadEntries(id, r.m_Board, static_cast<lobby::LobbyEntryRange>(r.m_Kind),
                                                      r.m_Start, r.m_End));
            } else if constexpr (std::is_same_v<Request, UgcAttachRequest>) {
                return UgcAttachAnswer{ToResult(rules.AttachFile(id, r.m_Board, r.m_File)), r.m_Board};
            } else if constexpr (std::is_same_v<Request, FileShareRequest>) {
                const lobby::LobbyShareAnswer shared = rules.ShareFile(id, r.m_Name, r.m_Bytes);
                return FileShareAnswer{ToResult(shared.m_Result), shared.m_File};
            } else {
                static_assert(std::is_same_v<Request, FileDownloadRequest>);
                lobby::LobbyFileAnswer read = rules.ReadFile(r.m_File);
                return FileDownloadAnswer{ToResult(read.m_Result), r.m_File, read.m_File.m_Owner,
                                          std::move(read.m_File.m_Name), std::move(read.m_File.m_Bytes)};
            }
        },
        request);
}

} // namespace middleware::client
