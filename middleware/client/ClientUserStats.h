#pragma once

#include "middleware/client/ClientCallbacks.h"
#include "middleware/client/LobbyLink.h"
#include "middleware/client/UserStatsLink.h"
#include "middleware/client/UserStatsRecords.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace middleware::client {

class ClientFriends;
class ClientStorage;
class ClientUser;
class ClientUtils;

// The statistics service: the user's statistics and achievements, the
// leaderboards and the shared files, kept by the lobby service and reached
// over the client's lobby link (the hub's or a connection to the service).
//
// Every answer is a callback or call result that only the pump delivers.
// The statistics are fetched once per user; later requests answer from the
// client's copy at the next pump, which SetStat and SetAchievement change
// and StoreStats sends. A call with an argument the service would refuse
// answers 0 and sends nothing; one made while logged off or without a link
// sends nothing and fails at the next pump (kResultNoConnection), except
// the statistics requests, which answer false. A call unanswered after
// kAnswerTimeoutMs, lost with the service, or whose answer breaks what was
// asked (more rows than asked for, a file above kMaxFileBytes) fails with
// its I/O-failure flag. Safe to call from several threads.
class ClientUserStats final : public UserStatsLinkEvents {
public:
    static constexpr std::int64_t kAnswerTimeoutMs = 10000;
    // Names (boards, shared files) are cut to this many bytes.
    static constexpr std::size_t kMaxNameBytes = 128;
    // Detail words an upload may carry.
    static constexpr std::int32_t kMaxDetails = 64;
    // The largest shared file.
    static constexpr std::int32_t kMaxFileBytes = 1 << 20;
    // Rows a download may carry at most (the service's limit).
    static constexpr std::int32_t kMaxRows = 100;
    // Downloads (rows and files) kept, each by its handle; older ones are
    // dropped.
    static constexpr std::size_t kKeptDownloads = 64;

    ClientUserStats(ClientUser& user, ClientFriends& friends, ClientStorage& storage, ClientUtils& utils,
                    ClientCallbacks& callbacks);

    ClientUserStats(const ClientUserStats&) = delete;
    ClientUserStats& operator=(const ClientUserStats&) = delete;

    // The link; set once, null before it goes away.
    void SetLink(std::shared_ptr<LobbyLink> link);
    // The statistics and achievements the service keeps, when the program
    // knows them (its schema file): the service answers only the values that
    // were ever set, and the others then read 0 and locked. Without a
    // schema the names of the answer are the schema's.
    void SetSchema(const lobby::LobbyStatsSchema& schema);
    // Fails the calls that waited too long. The client's pump runs it.
    void Poll();

    // ----- Statistics and achievements -----

    // A UserStatsReceived_t follows each true answer; false while logged off.
    bool RequestCurrentStats();
    // False before the first receipt or for a name outside the schema.
    bool GetStat(std::string_view name, std::int32_t* value) const;
    bool SetStat(std::string_view name, std::int32_t value);
    bool GetAchievement(std::string_view name, bool* achieved) const;
    bool SetAchievement(std::string_view name);
    // Sends what SetStat and SetAchievement changed; a UserStatsStored_t
    // follows, then one UserAchievementStored_t per achievement the store
    // unlocked for the first time. False before the first receipt.
    bool StoreStats();

    // ----- Leaderboards -----

    // Call results: LeaderboardFindResult_t.
    std::uint64_t FindLeaderboard(std::string_view name);
    std::uint64_t FindOrCreateLeaderboard(std::string_view name, std::int32_t sortMethod, std::int32_t displayType);
    // The name a find answered for the board; "" for a board not found here.
    std::string GetLeaderboardName(std::uint64_t board) const;
    // Call result: LeaderboardScoreUploaded_t.
    std::uint64_t UploadLeaderboardScore(std::uint64_t board, std::int32_t method, std::int32_t score,
                                         const std::int32_t* details, std::int32_t detailCount);
    // Call result: LeaderboardScoresDownloaded_t. Global: ranks start..end
    // (from 1, inclusive); GlobalAroundUser: the own entry and the rows
    // start..end around it; Friends: the friends and the user.
    std::uint64_t DownloadLeaderboardEntries(std::uint64_t board, std::int32_t request, std::int32_t start,
                                             std::int32_t end);
    // Row `index` of a kept download; copies at most detailMax detail words.
    bool GetDownloadedLeaderboardEntry(std::uint64_t entries, std::int32_t index, LeaderboardEntry_t* entry,
                                       std::int32_t* details, std::int32_t detailMax) const;
    // The board's entry count at its last download's answer; 0 before one.
    std::int32_t GetLeaderboardEntryCount(std::uint64_t board) const;
    // Call result: LeaderboardUGCSet_t. Only to the user's own entry, with a
    // file the user shared.
    std::uint64_t AttachLeaderboardUGC(std::uint64_t board, std::uint64_t ugc);

    // ----- Shared files -----

    // Shares a stored file (ClientStorage); call result:
    // RemoteStorageFileShareResult_t.
    std::uint64_t FileShare(std::string_view name);
    // Call result: RemoteStorageDownloadUGCResult_t.
    std::uint64_t UGCDownload(std::uint64_t ugc, std::uint32_t priority);
    // Copies bytes of a kept download from `offset`; answers how many.
    // kUgcReadClose drops the download after the read.
    std::int32_t UGCRead(std::uint64_t ugc, void* data, std::int32_t size, std::uint32_t offset,
                         std::int32_t action);

    // From the link.
    void OnUserStatsAnswer(std::uint64_t call, std::optional<UserStatsAnswer> answer) override;
    void OnOverlayActivated(bool active) override;

private:
    enum class CallKind { Fetch, Store, Find, Upload, Entries, Attach, Share, Download };
    struct PendingCall {
        PendingCall() = default;
        explicit PendingCall(CallKind kind) : m_Kind(kind) {}

        CallKind m_Kind = CallKind::Fetch;
        std::int64_t m_DeadlineMs = 0;
        std::uint64_t m_Board = 0;
        std::uint64_t m_File = 0;
        std::uint64_t m_User = 0;
        std::int32_t m_MaxRows = 0;
        std::string m_Name;
        StatsStoreRequest m_Store; // what a store sent, to send again after a failure
    };
    // The statistics copy of one user.
    struct StatsCopy {
        std::uint64_t m_User = 0;
        bool m_FlgReceived = false;
        bool m_FlgFetching = false;
        std::int32_t m_Waiting = 0; // requests the fetch answers
        std::map<std::string, std::int32_t> m_Stats;
        std::map<std::string, bool> m_Achievements;
        std::set<std::string> m_ChangedStats;
        std::vector<std::string> m_SetAchievements;
    };

    std::uint64_t StartCallLocked(const std::shared_ptr<LobbyLink>& link, PendingCall pending,
                                  UserStatsRequest request);
    std::shared_ptr<LobbyLink> UsableLinkLocked() const;
    // A call that cannot go out now fails at the next pump.
    std::uint64_t FailSoonLocked(PendingCall pending);
    void FailCallLocked(std::uint64_t call, const PendingCall& pending, std::int32_t result);
    bool AnswerLocked(std::uint64_t call, const PendingCall& pending, const UserStatsAnswer& answer);
    bool AnswerFetchLocked(const PendingCall& pending, const StatsFetchAnswer& answer);
    void AnswerStoreLocked(const PendingCall& pending, const StatsStoreAnswer& answer);
    bool AnswerEntriesLocked(std::uint64_t call, const PendingCall& pending, const EntriesAnswer& answer);
    bool AnswerDownloadLocked(std::uint64_t call, const PendingCall& pending, const FileDownloadAnswer& answer);
    void ApplyFetchedLocked(std::uint64_t user, const StatsFetchAnswer& answer);
    std::uint64_t GameId() const;

    ClientUser& m_User;
    ClientFriends& m_Friends;
    ClientStorage& m_Storage;
    ClientUtils& m_Utils;
    ClientCallbacks& m_Callbacks;

    mutable std::mutex m_Mutex;
    std::shared_ptr<LobbyLink> m_Link;                   // under m_Mutex
    std::map<std::uint64_t, PendingCall> m_PendingCalls; // under m_Mutex
    StatsCopy m_Stats;                                   // under m_Mutex
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> m_Schema; // under m_Mutex
    std::map<std::uint64_t, std::string> m_BoardNames;   // under m_Mutex
    std::map<std::uint64_t, std::int32_t> m_EntryCounts; // by board; under m_Mutex
    std::uint64_t m_NextEntriesHandle = 1;               // under m_Mutex
    // Kept downloads, oldest first; under m_Mutex.
    std::deque<std::pair<std::uint64_t, EntriesAnswer>> m_Entries;
    std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> m_Files;
};

} // namespace middleware::client
