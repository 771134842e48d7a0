#pragma once

#include <cstdint>

namespace application {

// Shares the replay file written last through the client's remote storage
// and attaches it to the player's monthly leaderboard entry. The scripts
// start a share, poll the state and set it back to idle when they are done.
// The replay store leaves the upload form in its file buffer; a share saves
// that form as kDummyFileName and shares that file. Without an online client
// nothing can be shared: a share fails at once and saves nothing.
// Game thread only.
class SteamReplayUploader {
public:
    enum State : std::int32_t {
        kStateIdle = 0,
        kStateSharing = 2,
        kStateShared = 3,
        kStateAttaching = 4,
        kStateDone = 5,
        kStateFailed = -1,
    };

    // The stored name (after the storage folder) of the file a share uploads.
    static constexpr char kDummyFileName[] = "\\REPLAY_dummy.INF";

    static SteamReplayUploader& GetInstance();

    SteamReplayUploader(const SteamReplayUploader&) = delete;
    SteamReplayUploader& operator=(const SteamReplayUploader&) = delete;

    // Starts sharing the replay (from any state).
    void ShareFile();

    std::int32_t GetState() const noexcept { return m_State; }
    void SetState(std::int32_t state) noexcept { m_State = state; }

private:
    SteamReplayUploader() = default;

    std::int32_t m_State = kStateIdle;
};

} // namespace application
