/*
 * Runs one leaderboard download for a player and copies its rows out. The answer arrives only as
 * the hub is stepped, so the method advances the clock itself, then reads each entry through the
 * handle in that answer.
 */
#include "tests/online/services/ServicesHub.h"

#include "middleware/client/ClientCallResult.h"

namespace application::services_test {

std::vector<HubPlayer::Row> ServicesHub::Download(HubPlayer& player, std::uint64_t board, std::int32_t request,
                                                  std::int32_t start, std::int32_t end)
{
    client::ClientUserStats& stats = player.Client().UserStats();
    client::ClientCallResult<client::LeaderboardScoresDownloaded_t> call(player.Client().Callbacks());
    std::optional<client::LeaderboardScoresDownloaded_t> answer;
    call.Set(stats.DownloadLeaderboardEntries(board, request, start, end),
             [&](const client::LeaderboardScoresDownloaded_t& result, bool ioFailure) {
                 if (!ioFailure) answer = result;
             });
    // Each Step moves the clock by the lobby delay twice, so the wait gives up after 40 delays;
    // `answer` is then still empty and so is the result.
    for (int step = 0; step < 20 && call.IsActive(); ++step) Step();
    std::vector<HubPlayer::Row> rows;
    if (!answer) return rows;
    for (std::int32_t index = 0; index < answer->m_cEntryCount; ++index) {
        HubPlayer::Row row;
        row.m_Details.resize(client::ClientUserStats::kMaxDetails);
        if (!stats.GetDownloadedLeaderboardEntry(answer->m_hSteamLeaderboardEntries, index, &row.m_Entry,
                                                 row.m_Details.data(), client::ClientUserStats::kMaxDetails)) {
            break;
        }
        // Trims the full-size buffer to the entry's own count: with 3 details the row holds 3
        // values, without trailing zeros.
        row.m_Details.resize(static_cast<std::size_t>(row.m_Entry.m_cDetails));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace application::services_test
