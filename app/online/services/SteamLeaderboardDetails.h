#pragma once

namespace application {

// The leaderboard service. Offline there are no leaderboards: an update step
// does nothing but is counted, so that start-up's first step can be checked.
class SteamLeaderboardDetails {
public:
    static SteamLeaderboardDetails& GetInstance();

    SteamLeaderboardDetails(const SteamLeaderboardDetails&) = delete;
    SteamLeaderboardDetails& operator=(const SteamLeaderboardDetails&) = delete;

    void Update() noexcept { ++m_UpdateCount; }

    int GetUpdateCountForTesting() const noexcept { return m_UpdateCount; }

private:
    SteamLeaderboardDetails() = default;

    int m_UpdateCount = 0;
};

} // namespace application
