#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace middleware::client {
class Client;
template <class Record>
class ClientCallResult;
struct RemoteStorageFileShareResult_t;
struct LeaderboardUGCSet_t;
} // namespace middleware::client

namespace application {

class ReplayFile;
class SteamLeaderboardDetails;

// Shares the replay of a won ranked match and attaches it to the player's
// entry on the monthly board. The replay store leaves the replay's upload
// form in its file buffer; a share scrambles a copy of it as the contents
// storage saves files, writes it as the contents storage's folder followed
// by the dummy file name, and shares that file. The scripts start a share,
// poll the state and set it back to idle when they are done:
//   idle -> ShareFile -> sharing (or failed) -> shared -> attaching (or
//   failed) -> done (or failed)
// A score upload to the monthly board re-attaches the replay to the new
// entry, moving a finished uploader from done to attaching and back.
//
// Threads: ShareFile and the state's reset on the game thread, the results
// on the thread that pumps the client; the state is an atomic read from
// both.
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

    // The program's uploader, on the program's client, finder and replay
    // store.
    static SteamReplayUploader& GetInstance();

    SteamReplayUploader(middleware::client::Client& client, SteamLeaderboardDetails& leaderboards,
                        ReplayFile& replays);
    ~SteamReplayUploader();

    SteamReplayUploader(const SteamReplayUploader&) = delete;
    SteamReplayUploader& operator=(const SteamReplayUploader&) = delete;

    // The dummy file name as the uploader builds it once, from "\REPLAY",
    // "dummy" and ".INF".
    static std::string FormatDummyFileName();
    // The name the shared file is stored under: the contents storage's
    // folder followed by the dummy file name.
    static std::string GetStoredFileName();

    // Starts sharing the replay (from any state).
    void ShareFile();
    // Attaches the uploader's shared file to the monthly board.
    void AttachToMonthlyBoard();

    std::int32_t GetState() const noexcept { return m_State.load(std::memory_order_acquire); }
    void SetState(std::int32_t state) noexcept { m_State.store(state, std::memory_order_release); }

    std::uint64_t GetUgcHandle() const noexcept { return m_Ugc.load(std::memory_order_acquire); }
    void SetUgcHandle(std::uint64_t ugc) noexcept { m_Ugc.store(ugc, std::memory_order_release); }

private:
    using ShareCall = middleware::client::ClientCallResult<middleware::client::RemoteStorageFileShareResult_t>;
    using AttachCall = middleware::client::ClientCallResult<middleware::client::LeaderboardUGCSet_t>;

    void Fail(const char* reason);
    void OnFileShared(const middleware::client::RemoteStorageFileShareResult_t& result, bool ioFailure);
    void OnUgcAttached(const middleware::client::LeaderboardUGCSet_t& result, bool ioFailure);

    middleware::client::Client& m_Client;
    SteamLeaderboardDetails& m_Leaderboards;
    ReplayFile& m_Replays;
    const std::string m_DummyFileName = FormatDummyFileName();
    std::atomic<std::int32_t> m_State{kStateIdle};
    std::atomic<std::uint64_t> m_Ugc{0};
    std::unique_ptr<ShareCall> m_ShareCall;
    std::unique_ptr<AttachCall> m_AttachCall;
};

} // namespace application
