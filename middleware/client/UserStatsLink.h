#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace middleware::client {

// What the statistics service is asked over a lobby link. Every request acts
// for the user the link signed in; none names the user it writes for.

// The signed-in user's statistics and achievements.
struct StatsFetchRequest {};
// Writes statistics and unlocks achievements.
struct StatsStoreRequest {
    std::vector<std::pair<std::string, std::int32_t>> m_Stats;
    std::vector<std::string> m_Achievements;
};
struct BoardFindRequest {
    std::string m_Name;
    bool m_FlgCreate = false;
    std::int32_t m_SortMethod = 0;
    std::int32_t m_DisplayType = 0;
};
struct ScoreUploadRequest {
    std::uint64_t m_Board = 0;
    std::int32_t m_Method = 0;
    std::int32_t m_Score = 0;
    std::vector<std::int32_t> m_Details;
};
// Rows m_Start..m_End as the kind reads them (inclusive).
struct EntriesRequest {
    std::uint64_t m_Board = 0;
    std::int32_t m_Kind = 0;
    std::int32_t m_Start = 0;
    std::int32_t m_End = 0;
};
struct UgcAttachRequest {
    std::uint64_t m_Board = 0;
    std::uint64_t m_File = 0;
};
struct FileShareRequest {
    std::string m_Name;
    std::vector<std::uint8_t> m_Bytes;
};
struct FileDownloadRequest {
    std::uint64_t m_File = 0;
};

using UserStatsRequest = std::variant<StatsFetchRequest, StatsStoreRequest, BoardFindRequest, ScoreUploadRequest,
                                      EntriesRequest, UgcAttachRequest, FileShareRequest, FileDownloadRequest>;

// The service's answers, one kind per request kind. m_Result is one of the
// kResult codes of UserStatsRecords.h.
struct StatsFetchAnswer {
    std::int32_t m_Result = 0;
    // Every statistic of the schema with its value, every achievement with
    // whether it is unlocked.
    std::vector<std::pair<std::string, std::int32_t>> m_Stats;
    std::vector<std::pair<std::string, bool>> m_Achievements;
};
struct StatsStoreAnswer {
    std::int32_t m_Result = 0;
    // The achievements this store unlocked for the first time, in order.
    std::vector<std::string> m_NewAchievements;
};
struct BoardFindAnswer {
    bool m_FlgFound = false;
    std::uint64_t m_Board = 0;
    std::string m_Name;
};
struct ScoreUploadAnswer {
    bool m_FlgSuccess = false;
    std::uint64_t m_Board = 0;
    std::int32_t m_Score = 0;
    bool m_FlgChanged = false;
    std::int32_t m_RankNew = 0;
    std::int32_t m_RankPrevious = 0;
};
struct LeaderboardRow {
    std::uint64_t m_User = 0;
    std::int32_t m_Rank = 0;
    std::int32_t m_Score = 0;
    std::vector<std::int32_t> m_Details;
    std::uint64_t m_Ugc = 0;
    std::string m_Name;
};
struct EntriesAnswer {
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
    std::vector<LeaderboardRow> m_Rows;
    std::int32_t m_EntryCount = 0; // the board's entries at the answer
};
struct UgcAttachAnswer {
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
};
struct FileShareAnswer {
    std::int32_t m_Result = 0;
    std::uint64_t m_File = 0;
};
struct FileDownloadAnswer {
    std::int32_t m_Result = 0;
    std::uint64_t m_File = 0;
    std::uint64_t m_Owner = 0;
    std::string m_Name;
    std::vector<std::uint8_t> m_Bytes;
};

using UserStatsAnswer = std::variant<StatsFetchAnswer, StatsStoreAnswer, BoardFindAnswer, ScoreUploadAnswer,
                                     EntriesAnswer, UgcAttachAnswer, FileShareAnswer, FileDownloadAnswer>;

// What a lobby link tells the statistics service, on the link's thread,
// never under a lock of the link's.
class UserStatsLinkEvents {
public:
    // The answer to `call`; empty when the service was lost (or the user
    // signed out) before it answered.
    virtual void OnUserStatsAnswer(std::uint64_t call, std::optional<UserStatsAnswer> answer) = 0;
    // The overlay opened or closed (only the in-process hub's test hook).
    virtual void OnOverlayActivated(bool active) = 0;

protected:
    ~UserStatsLinkEvents() = default;
};

} // namespace middleware::client
