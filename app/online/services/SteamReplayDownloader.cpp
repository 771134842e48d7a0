/*
 * Fetches one shared replay file and holds its plain bytes until TakeData moves them out. Start
 * marks the state waiting and issues the download, the pump delivers the answer to OnDownloaded,
 * and each ending goes through Finish, which publishes state, result and bytes together and wakes
 * the waiter. Where both locks are needed, the callback lock is taken before m_Mutex.
 */
#include "app/online/services/SteamReplayDownloader.h"

#include <algorithm>
#include <string_view>

#include "app/io/SaveScrambler.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;
using middleware::client::RemoteStorageDownloadUGCResult_t;

} // namespace

SteamReplayDownloader& SteamReplayDownloader::GetInstance()
{
    static SteamReplayDownloader instance(middleware::client::Client::GetInstance());
    return instance;
}

SteamReplayDownloader::SteamReplayDownloader(middleware::client::Client& client)
    : m_Client(client), m_Call(std::make_unique<DownloadCall>(client.Callbacks()))
{
}

SteamReplayDownloader::~SteamReplayDownloader()
{
    // With the callback lock held, the pump cannot be delivering an answer into this object while
    // its call is destroyed.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    m_Call.reset();
}

void SteamReplayDownloader::Start(std::uint64_t ugc)
{
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    {
        // The state turns to waiting before the download is issued, so a failure or an answer
        // overwrites it and not the other way round.
        std::lock_guard lock(m_Mutex);
        m_Ugc = ugc;
        m_Buffer.clear();
        m_State = kStateWaiting;
    }
    const std::uint64_t call = m_Client.UserStats().UGCDownload(ugc, 0);
    // m_Call may still be registered for an earlier download; cancelling it keeps that answer from
    // replacing the failure set here.
    if (call == 0) {
        // A download that cannot be started never answers.
        m_Call->Cancel();
        Finish(kStateFailed, middleware::client::kResultNoConnection, {});
        return;
    }
    m_Call->Set(call, [this](const RemoteStorageDownloadUGCResult_t& result, bool ioFailure) {
        OnDownloaded(result, ioFailure);
    });
}

void SteamReplayDownloader::OnDownloaded(const RemoteStorageDownloadUGCResult_t& result, bool ioFailure)
{
    if (ioFailure || result.m_eResult != middleware::client::kResultOk) {
        Finish(kStateFailed, result.m_eResult, {});
        return;
    }
    // An empty buffer stands for each failure in ReadFile, so the state can be kStateFailed while
    // GetResult still gives the client's success code.
    std::vector<std::uint8_t> data = ReadFile(result.m_hFile, result.m_nSizeInBytes);
    const bool complete = !data.empty();
    Finish(complete ? kStateDataReady : kStateFailed, result.m_eResult, std::move(data));
}

std::vector<std::uint8_t> SteamReplayDownloader::ReadFile(std::uint64_t file, std::int32_t size)
{
    // The sign is tested before the cast. A size of 1048576 is accepted and 1048577 is refused,
    // both before memory is taken.
    if (size <= 0 || static_cast<std::uint32_t>(size) > kMaxFileSize) return {};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    constexpr std::int32_t kReadWhole = middleware::client::kUgcReadContinueReadingUntilFinished;
    const std::int32_t read = m_Client.UserStats().UGCRead(file, data.data(), size, 0, kReadWhole);
    if (read != size) return {};
    SaveScrambler::GetProgramScrambler().Unscramble(data, std::string_view());
    const auto& tag = SaveScrambler::kTag;
    // The tag is looked for after unscrambling. Data without it is kept whole; data that is
    // nothing but the tag becomes empty and so counts as failed.
    if (data.size() >= tag.size() && std::equal(tag.begin(), tag.end(), data.begin())) {
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(tag.size()));
    }
    return data;
}

void SteamReplayDownloader::Finish(std::int32_t state, std::int32_t result, std::vector<std::uint8_t> data)
{
    {
        std::lock_guard lock(m_Mutex);
        m_State = state;
        m_Result = result;
        m_Buffer = std::move(data);
    }
    m_Changed.notify_all();
}

bool SteamReplayDownloader::WaitWhileWaiting(const std::atomic<bool>& stop, std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_Mutex);
    // A set stop flag also gives true, so the caller has to look at the state to tell an ended
    // download from a stopped wait.
    return m_Changed.wait_for(lock, bound,
                              [&] { return m_State != kStateWaiting || stop.load(std::memory_order_acquire); });
}

void SteamReplayDownloader::GiveUp()
{
    // The callback lock first, as Start takes it: an answer being delivered
    // either ends the download before this or is no longer delivered.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    // The callback lock keeps the state from changing between this check and the cancel. m_Mutex
    // is not held across them because Finish locks it again.
    if (GetState() != kStateWaiting) return;
    m_Call->Cancel();
    Finish(kStateFailed, middleware::client::kResultTimeout, {});
}

void SteamReplayDownloader::Wake()
{
    // Taking the mutex orders the waker's stop flag before the waiter's
    // check.
    { std::lock_guard lock(m_Mutex); }
    m_Changed.notify_all();
}

std::int32_t SteamReplayDownloader::GetState() const
{
    std::lock_guard lock(m_Mutex);
    return m_State;
}

std::int32_t SteamReplayDownloader::GetResult() const
{
    std::lock_guard lock(m_Mutex);
    return m_Result;
}

std::vector<std::uint8_t> SteamReplayDownloader::TakeData()
{
    std::lock_guard lock(m_Mutex);
    // The bytes are moved out, so a second call returns an empty vector although the state stays
    // kStateDataReady.
    return std::move(m_Buffer);
}

} // namespace application
