#pragma once

#include <cstdint>
#include <string>

namespace middleware::client {

// The callbacks and call results of the statistics service (statistics,
// achievements, leaderboards and shared files) and of the overlay.

// Result codes the service's records carry.
constexpr std::int32_t kResultOk = 1;
constexpr std::int32_t kResultFail = 2;
constexpr std::int32_t kResultNoConnection = 3;
constexpr std::int32_t kResultInvalidParam = 8;
constexpr std::int32_t kResultFileNotFound = 9;
constexpr std::int32_t kResultAccessDenied = 15;
constexpr std::int32_t kResultTimeout = 16;
constexpr std::int32_t kResultLimitExceeded = 25;

// No shared file: the handle every bit of which is set.
constexpr std::uint64_t kUgcHandleInvalid = ~std::uint64_t{0};

// Board sort methods and display types.
constexpr std::int32_t kLeaderboardSortAscending = 1;
constexpr std::int32_t kLeaderboardSortDescending = 2;
constexpr std::int32_t kLeaderboardDisplayNumeric = 1;
// Upload methods.
constexpr std::int32_t kLeaderboardUploadKeepBest = 1;
constexpr std::int32_t kLeaderboardUploadForceUpdate = 2;
// Which rows a download asks for.
constexpr std::int32_t kLeaderboardRequestGlobal = 0;
constexpr std::int32_t kLeaderboardRequestGlobalAroundUser = 1;
constexpr std::int32_t kLeaderboardRequestFriends = 2;
// How UGCRead goes on after a read.
constexpr std::int32_t kUgcReadContinueReadingUntilFinished = 0;
constexpr std::int32_t kUgcReadContinueReading = 1;
constexpr std::int32_t kUgcReadClose = 2;

// The user's statistics and achievements arrived (m_eResult kResultOk) or
// could not be read.
struct UserStatsReceived_t {
    std::uint64_t m_nGameID = 0;
    std::int32_t m_eResult = 0;
    std::uint64_t m_steamIDUser = 0;
};

// The answer to StoreStats.
struct UserStatsStored_t {
    std::uint64_t m_nGameID = 0;
    std::int32_t m_eResult = 0;
};

// One achievement that a StoreStats stored for the first time.
struct UserAchievementStored_t {
    std::uint64_t m_nGameID = 0;
    bool m_bGroupAchievement = false;
    std::string m_rgchAchievementName;
    std::uint32_t m_nCurProgress = 0;
    std::uint32_t m_nMaxProgress = 0;
};

// The call result of FindLeaderboard and FindOrCreateLeaderboard.
struct LeaderboardFindResult_t {
    std::uint64_t m_hSteamLeaderboard = 0;
    std::uint8_t m_bLeaderboardFound = 0;
};

// The call result of DownloadLeaderboardEntries; the rows are read with
// GetDownloadedLeaderboardEntry under m_hSteamLeaderboardEntries.
struct LeaderboardScoresDownloaded_t {
    std::uint64_t m_hSteamLeaderboard = 0;
    std::uint64_t m_hSteamLeaderboardEntries = 0;
    std::int32_t m_cEntryCount = 0;
};

// One downloaded row.
struct LeaderboardEntry_t {
    std::uint64_t m_steamIDUser = 0;
    std::int32_t m_nGlobalRank = 0; // 1 = best
    std::int32_t m_nScore = 0;
    std::int32_t m_cDetails = 0;
    std::uint64_t m_hUGC = kUgcHandleInvalid;
};

// The call result of UploadLeaderboardScore.
struct LeaderboardScoreUploaded_t {
    std::uint8_t m_bSuccess = 0;
    std::uint64_t m_hSteamLeaderboard = 0;
    std::int32_t m_nScore = 0;
    std::uint8_t m_bScoreChanged = 0;
    std::int32_t m_nGlobalRankNew = 0;
    std::int32_t m_nGlobalRankPrevious = 0;
};

// The call result of AttachLeaderboardUGC.
struct LeaderboardUGCSet_t {
    std::int32_t m_eResult = 0;
    std::uint64_t m_hSteamLeaderboard = 0;
};

// The call result of FileShare.
struct RemoteStorageFileShareResult_t {
    std::int32_t m_eResult = 0;
    std::uint64_t m_hFile = 0;
    std::string m_rgchFilename;
};

// The call result of UGCDownload; the bytes are read with UGCRead.
struct RemoteStorageDownloadUGCResult_t {
    std::int32_t m_eResult = 0;
    std::uint64_t m_hFile = 0;
    std::uint32_t m_nAppID = 0;
    std::int32_t m_nSizeInBytes = 0;
    std::string m_pchFileName;
    std::uint64_t m_ulSteamIDOwner = 0;
};

// The overlay opened (m_bActive 1) or closed.
struct GameOverlayActivated_t {
    std::uint8_t m_bActive = 0;
};

} // namespace middleware::client
