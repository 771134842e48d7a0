/*
 * Runs one replay download on a worker thread and turns its outcome into an error code and an
 * optional replay. Run starts the downloader, waits, then reads its state; the result is passed
 * over under a mutex and the error through an atomic. Wake sets the cancel flag that the wait
 * watches, and the owner collects error and result after the thread has finished.
 */
#include "app/online/services/RankingReplayReadThread.h"

#include <vector>

#include "app/online/services/SteamReplayDownloader.h"
#include "middleware/client/UserStatsRecords.h"

namespace application {

namespace {

namespace client = middleware::client;

// Result codes a download can end in besides the client's own.
constexpr std::int32_t kResultInvalidSteamId = 19;
constexpr std::int32_t kResultExpired = 27;
constexpr std::int32_t kResultRemoteDisconnect = 38;

} // namespace

RankingReplayReadThread::RankingReplayReadThread(std::uint64_t ugc, SteamReplayDownloader* downloader)
    : HdThread(kStackSize), m_Downloader(downloader != nullptr ? *downloader : SteamReplayDownloader::GetInstance()),
      m_Ugc(ugc)
{
}

RankingReplayReadThread::~RankingReplayReadThread()
{
    // Run uses this class's members, so the thread must be joined here, before they are destroyed;
    // asking it to stop first keeps the join from lasting the whole wait bound.
    RequestStop();
    Join();
}

std::int32_t RankingReplayReadThread::MapResultToError(std::int32_t result) noexcept
{
    switch (result) {
    case client::kResultOk:
        return kErrorNone;
    case client::kResultFail:
    case client::kResultFileNotFound:
        return kErrorNotFound;
    case client::kResultNoConnection:
    case kResultRemoteDisconnect:
        return kErrorNoConnection;
    case client::kResultTimeout:
    case kResultExpired:
        return kErrorTimeout;
    case kResultInvalidSteamId:
        return kErrorInvalidUser;
    default:
        return kErrorBadData;
    }
}

int RankingReplayReadThread::Run()
{
    m_Downloader.Start(m_Ugc);
    // GiveUp comes before the state is read, so the branches below judge the download as it stands
    // after the wait was abandoned.
    if (!m_Downloader.WaitWhileWaiting(m_FlgCancelled, m_WaitBound)) m_Downloader.GiveUp();
    std::int32_t error = kErrorBadData;
    const std::int32_t state = m_Downloader.GetState();
    if (state == SteamReplayDownloader::kStateDataReady) {
        const std::vector<std::uint8_t> data = m_Downloader.TakeData();
        // Data the parser refuses leaves error at its starting value, kErrorBadData, and m_Result
        // empty.
        std::optional<ReplayDownload> download = ParseReplayDownload(data);
        if (download) {
            error = kErrorNone;
            std::lock_guard lock(m_ResultMutex);
            m_Result = std::move(download);
        }
    } else if (state == SteamReplayDownloader::kStateFailed) {
        // A download that succeeded but whose read came up short is bad
        // data, not a success without data.
        const std::int32_t result = m_Downloader.GetResult();
        error = result == client::kResultOk ? kErrorBadData : MapResultToError(result);
    }
    // Stored after m_Result is filled; the release pairs with the acquire in GetError.
    m_Error.store(error, std::memory_order_release);
    return error;
}

void RankingReplayReadThread::Wake()
{
    // The flag is set before the wake-up so that the woken wait finds it already true.
    m_FlgCancelled.store(true, std::memory_order_release);
    m_Downloader.Wake();
}

std::optional<ReplayDownload> RankingReplayReadThread::TakeResult()
{
    std::lock_guard lock(m_ResultMutex);
    std::optional<ReplayDownload> result = std::move(m_Result);
    // A moved-from optional still counts as holding a value; without the reset a second take would
    // return an emptied replay instead of nothing.
    m_Result.reset();
    return result;
}

} // namespace application
