#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "app/replay/ReplayUpload.h"
#include "halde/HdThread.h"

namespace application {

class SteamReplayDownloader;

// Downloads the replay attached to a leaderboard row for the ranking
// browse, which starts it and takes its error and result when it has
// finished. The downloaded bytes are accepted by the replay store's
// download check (ParseReplayDownload); the result carries the replay
// record and its upload time (0 when the header is too short to hold one).
//
// Errors (also the thread's exit code):
//   0 none          1 bad data, a short read or an unknown result
//   2 invalid user  3 no connection     4 timed out
//   6 failed or not found
// The worker waits for the download up to its wait bound (then error 4, a
// time-out, and the download's answer is no longer taken); RequestStop
// (and the destructor) end the wait at once.
class RankingReplayReadThread final : public halde::HdThread {
public:
    static constexpr std::size_t kStackSize = 16 * 1024;
    // How long a download may take before the worker gives it up.
    static constexpr std::chrono::milliseconds kDefaultWaitBound{30000};

    enum Error : std::int32_t {
        kErrorNone = 0,
        kErrorBadData = 1,
        kErrorInvalidUser = 2,
        kErrorNoConnection = 3,
        kErrorTimeout = 4,
        kErrorNotFound = 6,
    };

    // A thread for the shared file `ugc`, downloaded through `downloader`
    // (the program's shared one when null).
    explicit RankingReplayReadThread(std::uint64_t ugc, SteamReplayDownloader* downloader = nullptr);
    ~RankingReplayReadThread() override;

    // The error of a download result code that is not a success.
    static std::int32_t MapResultToError(std::int32_t result) noexcept;

    std::uint64_t GetUgc() const noexcept { return m_Ugc; }
    // Before Start.
    void SetWaitBound(std::chrono::milliseconds bound) noexcept { m_WaitBound = bound; }
    // Once finished.
    std::int32_t GetError() const noexcept { return m_Error.load(std::memory_order_acquire); }
    // The downloaded replay once finished with error 0; taken once.
    std::optional<ReplayDownload> TakeResult();
    bool IsCancelled() const noexcept { return m_FlgCancelled.load(std::memory_order_acquire); }

protected:
    int Run() override;
    void Wake() override;

private:
    SteamReplayDownloader& m_Downloader;
    const std::uint64_t m_Ugc;
    std::chrono::milliseconds m_WaitBound = kDefaultWaitBound;
    std::atomic<std::int32_t> m_Error{kErrorNone};
    std::atomic<bool> m_FlgCancelled{false};
    std::mutex m_ResultMutex;
    std::optional<ReplayDownload> m_Result;
};

} // namespace application
