#include "middleware/client/ClientUserStats.h"

#include "middleware/client/ClientFriends.h"
#include "middleware/client/ClientStorage.h"
#include "middleware/client/ClientUser.h"
#include "middleware/client/ClientUtils.h"

#include <algorithm>
#include <cstring>

namespace middleware::client {

namespace {

std::string CutName(std::string_view name)
{
    return std::string(name.substr(0, ClientUserStats::kMaxNameBytes));
}

template <class Kept>
void KeepNewest(std::deque<Kept>& kept, Kept entry)
{
    std::erase_if(kept, [&](const Kept& k) { return k.first == entry.first; });
    kept.push_back(std::move(entry));
    while (kept.size() > ClientUserStats::kKeptDownloads) kept.pop_front();
}

} // namespace

ClientUserStats::ClientUserStats(ClientUser& user, ClientFriends& friends, ClientStorage& storage,
                                 ClientUtils& utils, ClientCallbacks& callbacks)
    : m_User(user), m_Friends(friends), m_Storage(storage), m_Utils(utils), m_Callbacks(callbacks)
{
}

void ClientUserStats::SetLink(std::shared_ptr<LobbyLink> link)
{
    std::shared_ptr<LobbyLink> previous;
    std::lock_guard lock(m_Mutex);
    previous = std::exchange(m_Link, std::move(link));
}

void ClientUserStats::SetSchema(const lobby::LobbyStatsSchema& schema)
{
    std::lock_guard lock(m_Mutex);
    m_Schema.emplace(schema.GetStats(), schema.GetAchievements());
}

std::uint64_t ClientUserStats::GameId() const
{
    return std::uint64_t{m_Utils.GetAppID()};
}

std::shared_ptr<LobbyLink> ClientUserStats::UsableLinkLocked() const
{
    return m_User.BLoggedOn() ? m_Link : nullptr;
}

std::uint64_t ClientUserStats::StartCallLocked(const std::shared_ptr<LobbyLink>& link, PendingCall pending,
                                               UserStatsRequest request)
{
    const std::uint64_t call = m_Callbacks.IssueCall();
    pending.m_DeadlineMs = link->NowMs() + kAnswerTimeoutMs;
    m_PendingCalls[call] = std::move(pending);
    link->RequestUserStats(call, std::move(request));
    return call;
}

std::uint64_t ClientUserStats::FailSoonLocked(PendingCall pending)
{
    const std::uint64_t call = m_Callbacks.IssueCall();
    FailCallLocked(call, pending, kResultNoConnection);
    return call;
}

void ClientUserStats::Poll()
{
    std::lock_guard lock(m_Mutex);
    if (!m_Link) return;
    const std::int64_t now = m_Link->NowMs();
    for (auto call = m_PendingCalls.begin(); call != m_PendingCalls.end();) {
        if (call->second.m_DeadlineMs > now) {
            ++call;
            continue;
        }
        FailCallLocked(call->first, call->second, kResultTimeout);
        call = m_PendingCalls.erase(call);
    }
}

// ----- Statistics and achievements -----

bool ClientUserStats::RequestCurrentStats()
{
    std::lock_guard lock(m_Mutex);
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return false;
    const std::uint64_t user = m_User.GetSteamID();
    if (m_Stats.m_User != user) {
        m_Stats = StatsCopy{};
        m_Stats.m_User = user;
    }
    if (m_Stats.m_FlgReceived) {
        m_Callbacks.Post(UserStatsReceived_t{GameId(), kResultOk, user});
        return true;
    }
    ++m_Stats.m_Waiting;
    if (!m_Stats.m_FlgFetching) {
        m_Stats.m_FlgFetching = true;
        PendingCall pending{CallKind::Fetch};
        pending.m_User = user;
        StartCallLocked(link, std::move(pending), StatsFetchRequest{});
    }
    return true;
}

bool ClientUserStats::GetStat(std::string_view name, std::int32_t* value) const
{
    std::lock_guard lock(m_Mutex);
    if (!m_Stats.m_FlgReceived || m_Stats.m_User != m_User.GetSteamID()) return false;
    const auto found = m_Stats.m_Stats.find(std::string(name));
    if (found == m_Stats.m_Stats.end()) return false;
    if (value) *value = found->second;
    return true;
}

bool ClientUserStats::SetStat(std::string_view name, std::int32_t value)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Stats.m_FlgReceived || m_Stats.m_User != m_User.GetSteamID()) return false;
    const auto found = m_Stats.m_Stats.find(std::string(name));
    if (found == m_Stats.m_Stats.end()) return false;
    found->second = value;
    m_Stats.m_ChangedStats.insert(found->first);
    return true;
}

bool ClientUserStats::GetAchievement(std::string_view name, bool* achieved) const
{
    std::lock_guard lock(m_Mutex);
    if (!m_Stats.m_FlgReceived || m_Stats.m_User != m_User.GetSteamID()) return false;
    const auto found = m_Stats.m_Achievements.find(std::string(name));
    if (found == m_Stats.m_Achievements.end()) return false;
    if (achieved) *achieved = found->second;
    return true;
}

bool ClientUserStats::SetAchievement(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Stats.m_FlgReceived || m_Stats.m_User != m_User.GetSteamID()) return false;
    const auto found = m_Stats.m_Achievements.find(std::string(name));
    if (found == m_Stats.m_Achievements.end()) return false;
    if (!found->second) {
        found->second = true;
        m_Stats.m_SetAchievements.push_back(found->first);
    }
    return true;
}

bool ClientUserStats::StoreStats()
{
    std::lock_guard lock(m_Mutex);
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link || !m_Stats.m_FlgReceived || m_Stats.m_User != m_User.GetSteamID()) return false;
    StatsStoreRequest request;
    for (const std::string& name : m_Stats.m_ChangedStats) request.m_Stats.emplace_back(name, m_Stats.m_Stats[name]);
    request.m_Achievements = std::move(m_Stats.m_SetAchievements);
    m_Stats.m_ChangedStats.clear();
    m_Stats.m_SetAchievements.clear();
    PendingCall pending{CallKind::Store};
    pending.m_User = m_Stats.m_User;
    pending.m_Store = request;
    StartCallLocked(link, std::move(pending), std::move(request));
    return true;
}

void ClientUserStats::ApplyFetchedLocked(std::uint64_t user, const StatsFetchAnswer& answer)
{
    if (m_Stats.m_User != user) return;
    m_Stats.m_FlgFetching = false;
    m_Stats.m_FlgReceived = true;
    m_Stats.m_Stats.clear();
    m_Stats.m_Achievements.clear();
    if (m_Schema) {
        for (const std::string& name : m_Schema->first) m_Stats.m_Stats[name] = 0;
        for (const std::string& name : m_Schema->second) m_Stats.m_Achievements[name] = false;
    }
    for (const auto& [name, value] : answer.m_Stats) {
        if (!m_Schema || m_Stats.m_Stats.contains(name)) m_Stats.m_Stats[name] = value;
    }
    for (const auto& [name, achieved] : answer.m_Achievements) {
        if (!m_Schema || m_Stats.m_Achievements.contains(name)) m_Stats.m_Achievements[name] = achieved;
    }
    // Requests made between the answer and its delivery answer from the copy.
    for (; m_Stats.m_Waiting > 0; --m_Stats.m_Waiting) m_Callbacks.Post(UserStatsReceived_t{GameId(), kResultOk, user});
}

bool ClientUserStats::AnswerFetchLocked(const PendingCall& pending, const StatsFetchAnswer& answer)
{
    if (m_Stats.m_User != pending.m_User) return true; // another user's: dropped
    if (answer.m_Result != kResultOk) {
        FailCallLocked(0, pending, answer.m_Result);
        return true;
    }
    const std::uint64_t user = pending.m_User;
    const std::int32_t waiting = std::exchange(m_Stats.m_Waiting, 0);
    // The copy becomes the client's when the first record is delivered, so a
    // handler reads the values the record announces.
    m_Callbacks.Post(UserStatsReceived_t{GameId(), kResultOk, user}, [this, user, answer] {
        std::lock_guard lock(m_Mutex);
        ApplyFetchedLocked(user, answer);
    });
    for (std::int32_t i = 1; i < waiting; ++i) m_Callbacks.Post(UserStatsReceived_t{GameId(), kResultOk, user});
    return true;
}

void ClientUserStats::AnswerStoreLocked(const PendingCall& pending, const StatsStoreAnswer& answer)
{
    if (answer.m_Result != kResultOk) {
        FailCallLocked(0, pending, answer.m_Result);
        return;
    }
    m_Callbacks.Post(UserStatsStored_t{GameId(), kResultOk});
    for (const std::string& name : answer.m_NewAchievements) {
        m_Callbacks.Post(UserAchievementStored_t{GameId(), false, CutName(name), 0, 0});
    }
}

// ----- Leaderboards -----

std::uint64_t ClientUserStats::FindLeaderboard(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Find};
    pending.m_Name = CutName(name);
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    BoardFindRequest request{pending.m_Name, false, 0, 0};
    return StartCallLocked(link, std::move(pending), std::move(request));
}

std::uint64_t ClientUserStats::FindOrCreateLeaderboard(std::string_view name, std::int32_t sortMethod,
                                                       std::int32_t displayType)
{
    if (sortMethod != kLeaderboardSortAscending && sortMethod != kLeaderboardSortDescending) return 0;
    if (displayType != kLeaderboardDisplayNumeric) return 0;
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Find};
    pending.m_Name = CutName(name);
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    BoardFindRequest request{pending.m_Name, true, sortMethod, displayType};
    return StartCallLocked(link, std::move(pending), std::move(request));
}

std::string ClientUserStats::GetLeaderboardName(std::uint64_t board) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_BoardNames.find(board);
    return found == m_BoardNames.end() ? std::string() : found->second;
}

std::uint64_t ClientUserStats::UploadLeaderboardScore(std::uint64_t board, std::int32_t method, std::int32_t score,
                                                      const std::int32_t* details, std::int32_t detailCount)
{
    if (board == 0 || detailCount < 0 || detailCount > kMaxDetails || (detailCount > 0 && !details)) return 0;
    if (method != kLeaderboardUploadKeepBest && method != kLeaderboardUploadForceUpdate) return 0;
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Upload};
    pending.m_Board = board;
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    ScoreUploadRequest request{board, method, score, std::vector<std::int32_t>(details, details + detailCount)};
    return StartCallLocked(link, std::move(pending), std::move(request));
}

std::uint64_t ClientUserStats::DownloadLeaderboardEntries(std::uint64_t board, std::int32_t request,
                                                          std::int32_t start, std::int32_t end)
{
    if (board == 0 || end < start) return 0;
    std::int32_t maxRows = kMaxRows;
    switch (request) {
    case kLeaderboardRequestGlobal:
        if (start < 1) return 0;
        maxRows = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{end} - start + 1, kMaxRows));
        break;
    case kLeaderboardRequestGlobalAroundUser:
        // Ranks own + start .. own + end: (0, 0) is the own row alone.
        maxRows = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{end} - start + 1, kMaxRows));
        break;
    case kLeaderboardRequestFriends: break;
    default: return 0;
    }
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Entries};
    pending.m_Board = board;
    pending.m_MaxRows = maxRows;
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    return StartCallLocked(link, std::move(pending), EntriesRequest{board, request, start, end});
}

bool ClientUserStats::AnswerEntriesLocked(std::uint64_t call, const PendingCall& pending,
                                          const EntriesAnswer& answer)
{
    if (answer.m_Result != kResultOk) {
        FailCallLocked(call, pending, answer.m_Result);
        return true;
    }
    if (answer.m_Board != pending.m_Board) return false;
    if (answer.m_Rows.size() > static_cast<std::size_t>(pending.m_MaxRows)) return false;
    for (const LeaderboardRow& row : answer.m_Rows) {
        if (row.m_Details.size() > static_cast<std::size_t>(kMaxDetails)) return false;
    }
    const std::uint64_t handle = m_NextEntriesHandle++;
    const LeaderboardScoresDownloaded_t record{answer.m_Board, handle,
                                               static_cast<std::int32_t>(answer.m_Rows.size())};
    m_Callbacks.PostCallResult(call, record, false, [this, handle, answer] {
        for (const LeaderboardRow& row : answer.m_Rows) m_Friends.AnnouncePersonaName(row.m_User, row.m_Name);
        std::lock_guard lock(m_Mutex);
        m_EntryCounts[answer.m_Board] = answer.m_EntryCount;
        KeepNewest(m_Entries, std::pair{handle, answer});
    });
    return true;
}

std::int32_t ClientUserStats::GetLeaderboardEntryCount(std::uint64_t board) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_EntryCounts.find(board);
    return found == m_EntryCounts.end() ? 0 : found->second;
}

bool ClientUserStats::GetDownloadedLeaderboardEntry(std::uint64_t entries, std::int32_t index,
                                                    LeaderboardEntry_t* entry, std::int32_t* details,
                                                    std::int32_t detailMax) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = std::find_if(m_Entries.begin(), m_Entries.end(),
                                    [&](const auto& kept) { return kept.first == entries; });
    if (found == m_Entries.end() || index < 0 || static_cast<std::size_t>(index) >= found->second.m_Rows.size()) {
        return false;
    }
    const LeaderboardRow& row = found->second.m_Rows[static_cast<std::size_t>(index)];
    if (entry) {
        const auto detailCount = static_cast<std::int32_t>(row.m_Details.size());
        *entry = LeaderboardEntry_t{row.m_User, row.m_Rank, row.m_Score, detailCount, row.m_Ugc};
    }
    if (details && detailMax > 0) {
        const std::size_t count = std::min(row.m_Details.size(), static_cast<std::size_t>(detailMax));
        std::copy_n(row.m_Details.begin(), count, details);
    }
    return true;
}

std::uint64_t ClientUserStats::AttachLeaderboardUGC(std::uint64_t board, std::uint64_t ugc)
{
    if (board == 0 || ugc == 0 || ugc == kUgcHandleInvalid) return 0;
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Attach};
    pending.m_Board = board;
    pending.m_File = ugc;
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    return StartCallLocked(link, std::move(pending), UgcAttachRequest{board, ugc});
}

// ----- Shared files -----

std::uint64_t ClientUserStats::FileShare(std::string_view name)
{
    if (name.empty()) return 0;
    // The file is read before the lock: no disk waits under it.
    const std::int32_t size = m_Storage.GetFileSize(name);
    std::vector<std::uint8_t> bytes;
    bool whole = false;
    if (size > 0 && size <= kMaxFileBytes) {
        bytes.resize(static_cast<std::size_t>(size));
        whole = m_Storage.FileRead(name, bytes.data(), size) == size;
    }
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Share};
    pending.m_Name = CutName(name);
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    if (!whole) {
        // Missing, unreadable or above the service's limit: nothing is sent.
        const std::uint64_t call = m_Callbacks.IssueCall();
        const std::int32_t result = size > kMaxFileBytes ? kResultLimitExceeded : kResultFileNotFound;
        m_Callbacks.PostCallResult(call, RemoteStorageFileShareResult_t{result, 0, pending.m_Name}, false);
        return call;
    }
    FileShareRequest request{pending.m_Name, std::move(bytes)};
    return StartCallLocked(link, std::move(pending), std::move(request));
}

std::uint64_t ClientUserStats::UGCDownload(std::uint64_t ugc, std::uint32_t /*priority*/)
{
    if (ugc == 0 || ugc == kUgcHandleInvalid) return 0;
    std::lock_guard lock(m_Mutex);
    PendingCall pending{CallKind::Download};
    pending.m_File = ugc;
    const std::shared_ptr<LobbyLink> link = UsableLinkLocked();
    if (!link) return FailSoonLocked(std::move(pending));
    return StartCallLocked(link, std::move(pending), FileDownloadRequest{ugc});
}

bool ClientUserStats::AnswerDownloadLocked(std::uint64_t call, const PendingCall& pending,
                                           const FileDownloadAnswer& answer)
{
    if (answer.m_Result != kResultOk) {
        FailCallLocked(call, pending, answer.m_Result);
        return true;
    }
    if (answer.m_File != pending.m_File) return false;
    if (answer.m_Bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) return false;
    const RemoteStorageDownloadUGCResult_t record{kResultOk,
                                                  answer.m_File,
                                                  m_Utils.GetAppID(),
                                                  static_cast<std::int32_t>(answer.m_Bytes.size()),
                                                  CutName(answer.m_Name),
                                                  answer.m_Owner};
    m_Callbacks.PostCallResult(call, record, false, [this, file = answer.m_File, bytes = answer.m_Bytes] {
        std::lock_guard lock(m_Mutex);
        KeepNewest(m_Files, std::pair{file, bytes});
    });
    return true;
}

std::int32_t ClientUserStats::UGCRead(std::uint64_t ugc, void* data, std::int32_t size, std::uint32_t offset,
                                      std::int32_t action)
{
    std::lock_guard lock(m_Mutex);
    const auto found =
        std::find_if(m_Files.begin(), m_Files.end(), [&](const auto& kept) { return kept.first == ugc; });
    if (found == m_Files.end()) return 0;
    std::int32_t count = 0;
    const std::vector<std::uint8_t>& bytes = found->second;
    if (data && size > 0 && offset < bytes.size()) {
        count = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - offset, static_cast<std::size_t>(size)));
        std::memcpy(data, bytes.data() + offset, static_cast<std::size_t>(count));
    }
    if (action == kUgcReadClose) m_Files.erase(found);
    return count;
}

// ----- Answers -----

void ClientUserStats::OnUserStatsAnswer(std::uint64_t call, std::optional<UserStatsAnswer> answer)
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_PendingCalls.find(call);
    if (found == m_PendingCalls.end()) return; // timed out already
    const PendingCall pending = std::move(found->second);
    m_PendingCalls.erase(found);
    if (!answer) {
        FailCallLocked(call, pending, kResultNoConnection);
    } else if (!AnswerLocked(call, pending, *answer)) {
        // An answer that breaks what was asked: nothing of it is kept.
        FailCallLocked(call, pending, kResultFail);
    }
}

void ClientUserStats::OnOverlayActivated(bool active)
{
    m_Callbacks.Post(GameOverlayActivated_t{static_cast<std::uint8_t>(active ? 1 : 0)});
}

bool ClientUserStats::AnswerLocked(std::uint64_t call, const PendingCall& pending, const UserStatsAnswer& answer)
{
    switch (pending.m_Kind) {
    case CallKind::Fetch:
        if (const auto* fetched = std::get_if<StatsFetchAnswer>(&answer)) return AnswerFetchLocked(pending, *fetched);
        return false;
    case CallKind::Store:
        if (const auto* stored = std::get_if<StatsStoreAnswer>(&answer)) {
            AnswerStoreLocked(pending, *stored);
            return true;
        }
        return false;
    case CallKind::Find:
        if (const auto* found = std::get_if<BoardFindAnswer>(&answer)) {
            const std::uint64_t board = found->m_FlgFound ? found->m_Board : 0;
            const std::string name = CutName(found->m_Name);
            m_Callbacks.PostCallResult(call, LeaderboardFindResult_t{board, static_cast<std::uint8_t>(board != 0)},
                                       false, [this, board, name] {
                                           if (board == 0) return;
                                           std::lock_guard lock(m_Mutex);
                                           m_BoardNames[board] = name;
                                       });
            return true;
        }
        return false;
    case CallKind::Upload:
        if (const auto* uploaded = std::get_if<ScoreUploadAnswer>(&answer)) {
            // A refusal may name no board; a success names the one asked.
            if (uploaded->m_FlgSuccess && uploaded->m_Board != pending.m_Board) return false;
            const LeaderboardScoreUploaded_t record{static_cast<std::uint8_t>(uploaded->m_FlgSuccess),
                                                    pending.m_Board,
                                                    uploaded->m_Score,
                                                    static_cast<std::uint8_t>(uploaded->m_FlgChanged),
                                                    uploaded->m_RankNew,
                                                    uploaded->m_RankPrevious};
            m_Callbacks.PostCallResult(call, record, false);
            return true;
        }
        return false;
    case CallKind::Entries:
        if (const auto* entries = std::get_if<EntriesAnswer>(&answer)) {
            return AnswerEntriesLocked(call, pending, *entries);
        }
        return false;
    case CallKind::Attach:
        if (const auto* attached = std::get_if<UgcAttachAnswer>(&answer)) {
            if (attached->m_Result == kResultOk && attached->m_Board != pending.m_Board) return false;
            m_Callbacks.PostCallResult(call, LeaderboardUGCSet_t{attached->m_Result, pending.m_Board}, false);
            return true;
        }
        return false;
    case CallKind::Share:
        if (const auto* shared = std::get_if<FileShareAnswer>(&answer)) {
            const bool ok = shared->m_Result == kResultOk;
            if (ok && (shared->m_File == 0 || shared->m_File == kUgcHandleInvalid)) return false;
            m_Callbacks.PostCallResult(
                call, RemoteStorageFileShareResult_t{shared->m_Result, ok ? shared->m_File : 0, pending.m_Name}, false);
            return true;
        }
        return false;
    case CallKind::Download:
        if (const auto* downloaded = std::get_if<FileDownloadAnswer>(&answer)) {
            return AnswerDownloadLocked(call, pending, *downloaded);
        }
        return false;
    }
    return false;
}

void ClientUserStats::FailCallLocked(std::uint64_t call, const PendingCall& pending, std::int32_t result)
{
    switch (pending.m_Kind) {
    case CallKind::Fetch:
        if (m_Stats.m_User != pending.m_User) return;
        m_Stats.m_FlgFetching = false;
        for (; m_Stats.m_Waiting > 0; --m_Stats.m_Waiting) {
            m_Callbacks.Post(UserStatsReceived_t{GameId(), result, pending.m_User});
        }
        return;
    case CallKind::Store:
        // What the store carried is sent again by the next one.
        if (m_Stats.m_User == pending.m_User) {
            for (const auto& stat : pending.m_Store.m_Stats) m_Stats.m_ChangedStats.insert(stat.first);
            for (const std::string& name : pending.m_Store.m_Achievements) {
                if (std::find(m_Stats.m_SetAchievements.begin(), m_Stats.m_SetAchievements.end(), name) ==
                    m_Stats.m_SetAchievements.end()) {
                    m_Stats.m_SetAchievements.push_back(name);
                }
            }
        }
        m_Callbacks.Post(UserStatsStored_t{GameId(), result});
        return;
    case CallKind::Find: m_Callbacks.PostCallResult(call, LeaderboardFindResult_t{0, 0}, true); return;
    case CallKind::Upload:
        m_Callbacks.PostCallResult(call, LeaderboardScoreUploaded_t{0, pending.m_Board, 0, 0, 0, 0}, true);
        return;
    case CallKind::Entries:
        m_Callbacks.PostCallResult(call, LeaderboardScoresDownloaded_t{pending.m_Board, 0, 0}, true);
        return;
    case CallKind::Attach:
        m_Callbacks.PostCallResult(call, LeaderboardUGCSet_t{result, pending.m_Board}, true);
        return;
    case CallKind::Share:
        m_Callbacks.PostCallResult(call, RemoteStorageFileShareResult_t{result, 0, pending.m_Name}, true);
        return;
    case CallKind::Download:
        m_Callbacks.PostCallResult(
            call, RemoteStorageDownloadUGCResult_t{result, pending.m_File, m_Utils.GetAppID(), 0, {}, 0}, true);
        return;
    }
}

} // namespace middleware::client
