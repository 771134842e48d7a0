#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace middleware::client {
class Client;
template <class Record>
class ClientCallResult;
struct RemoteStorageDownloadUGCResult_t;
} // namespace middleware::client

namespace application {

// Downloads one shared replay file at a time for the ranking browse's
// replay thread: it asks the client for the file, reads it whole when the
// download is done, unscrambles it as the contents storage loads unnamed
// buffers (in its own buffer, never the storage's) and drops the leading
// "enc2". A download whose read comes up short fails.
//
// Threads: Start on the replay thread, the result on the thread that pumps
// the client; WaitWhileWaiting blocks the replay thread (never under a
// lock of the client's) until the state leaves kStateWaiting or Wake is
// called.
class SteamReplayDownloader {
public:
    enum State : std::int32_t {
        kStateIdle = 0,
        kStateWaiting = 1,
        kStateDataReady = 2,
        kStateFailed = -1,
    };

    // Larger files are refused before the buffer grows.
    static constexpr std::uint32_t kMaxFileSize = 1u << 20;

    // The shared downloader on the program's client, built on first use.
    static SteamReplayDownloader& GetInstance();

    explicit SteamReplayDownloader(middleware::client::Client& client);
    ~SteamReplayDownloader();

    SteamReplayDownloader(const SteamReplayDownloader&) = delete;
    SteamReplayDownloader& operator=(const SteamReplayDownloader&) = delete;

    middleware::client::Client& GetClient() const noexcept { return m_Client; }

    // Starts downloading a shared file; a download still on its way is
    // dropped.
    void Start(std::uint64_t ugc);
    // Blocks while the state is kStateWaiting and `stop` is false (checked
    // again after every Wake), at most `bound`. False when the bound passed
    // with the download still on its way.
    bool WaitWhileWaiting(const std::atomic<bool>& stop, std::chrono::milliseconds bound);
    // Gives up a download still on its way: its answer is no longer taken
    // and it ends failed with a time-out. Nothing once it has ended.
    void GiveUp();
    // Wakes a waiting thread so that it checks its stop flag.
    void Wake();

    std::int32_t GetState() const;
    // The client's result code of the last download.
    std::int32_t GetResult() const;
    // The downloaded bytes (unscrambled, without the tag) once the state is
    // kStateDataReady.
    std::vector<std::uint8_t> TakeData();

private:
    using DownloadCall = middleware::client::ClientCallResult<middleware::client::RemoteStorageDownloadUGCResult_t>;

    void OnDownloaded(const middleware::client::RemoteStorageDownloadUGCResult_t& result, bool ioFailure);
    // The file read whole, unscrambled and untagged; empty when the read
    // came up short or the file is too large.
    std::vector<std::uint8_t> ReadFile(std::uint64_t file, std::int32_t size);
    void Finish(std::int32_t state, std::int32_t result, std::vector<std::uint8_t> data);

    middleware::client::Client& m_Client;
    std::unique_ptr<DownloadCall> m_Call;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::int32_t m_State = kStateIdle;
    std::int32_t m_Result = 0;
    std::uint64_t m_Ugc = 0;
    std::vector<std::uint8_t> m_Buffer;
};

} // namespace application
