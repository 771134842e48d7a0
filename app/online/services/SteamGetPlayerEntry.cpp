/*
 * Fetches the user's own score from leaderboards, one download at a time, and hands each result to
 * the game thread. Request queues a board, SendNextLocked sends the next one, and
 * OnEntriesDownloaded stores the score and sends the one after it. ApplyArrived then writes the
 * stored scores. Where both locks are needed, the callback lock is taken before m_Mutex.
 */
#include "app/online/services/SteamGetPlayerEntry.h"

#include <algorithm>

#include "app/core/Renderer.h"
#include "middleware/client/Client.h"

namespace application {

namespace client = middleware::client;

SteamGetPlayerEntry& SteamGetPlayerEntry::GetInstance()
{
    static SteamGetPlayerEntry* const instance = [] {
        // The Renderer and the client are built first so that they outlive
        // this object, whose destruction leaves the hook list and the pump.
        Renderer& renderer = Renderer::GetInstance();
        static SteamGetPlayerEntry object(client::Client::GetInstance());
        object.JoinRendererList(renderer, kApplyHook);
        return &object;
    }();
    return *instance;
}

SteamGetPlayerEntry::SteamGetPlayerEntry(client::Client& client) : m_Client(client), m_Result(client.Callbacks()) {}

// Members are destroyed in reverse order, so the mutex and queues go before m_Result. Cancelling
// first keeps a late answer from reaching them.
SteamGetPlayerEntry::~SteamGetPlayerEntry() { m_Result.Cancel(); }

void SteamGetPlayerEntry::Request(std::uint64_t board, std::uint32_t* destination)
{
    // The callback lock comes first, as in the pump that answers.
    client::ClientCallbacks::ScopedLock callbackLock(m_Client.Callbacks());
    const std::lock_guard lock(m_Mutex);
    m_Queue.push_back({board, destination});
    if (!m_FlgOutstanding) SendNextLocked();
}

void SteamGetPlayerEntry::SendNextLocked()
{
    while (!m_Queue.empty()) {
        const Waiting next = m_Queue.front();
        m_Queue.pop_front();
        // The range 0 to 0 around the user asks for the user's own row alone.
        const std::uint64_t call = m_Client.UserStats().DownloadLeaderboardEntries(
            next.m_Board, client::kLeaderboardRequestGlobalAroundUser, 0, 0);
        if (call == 0) {
            m_Arrived.emplace_back(next.m_Destination, 0);
            continue;
        }
        m_FlgOutstanding = true;
        m_Destination = next.m_Destination;
        // The caller still holds the callback lock, so the pump cannot deliver the answer before
        // its handler is set.
        m_Result.Set(call, [this](const client::LeaderboardScoresDownloaded_t& result, bool ioFailure) {
            OnEntriesDownloaded(result, ioFailure);
        });
        return;
    }
}

void SteamGetPlayerEntry::OnEntriesDownloaded(const client::LeaderboardScoresDownloaded_t& result, bool ioFailure)
{
    // The score is read inside the handler because the downloaded entries are only available
    // during it.
    const std::uint32_t score = ScoreOf(result, ioFailure);
    const std::lock_guard lock(m_Mutex);
    if (m_Destination != nullptr) m_Arrived.emplace_back(m_Destination, score);
    // The finished download is cleared before the next is sent, since SendNextLocked sets both
    // fields anew.
    m_FlgOutstanding = false;
    m_Destination = nullptr;
    SendNextLocked();
}

std::uint32_t SteamGetPlayerEntry::ScoreOf(const client::LeaderboardScoresDownloaded_t& result, bool ioFailure) const
{
    if (ioFailure || result.m_cEntryCount != 1) return 0;
    client::LeaderboardEntry_t entry;
    if (!m_Client.UserStats().GetDownloadedLeaderboardEntry(result.m_hSteamLeaderboardEntries, 0, &entry, nullptr, 0)) {
        return 0;
    }
    // A negative score becomes 0; cast directly, -5 would turn into 4294967291.
    return static_cast<std::uint32_t>(std::max(entry.m_nScore, 0));
}

void SteamGetPlayerEntry::ForgetDestination(const std::uint32_t* destination)
{
    const std::lock_guard lock(m_Mutex);
    // The download itself goes on: its answer is still needed to start the next request, but its
    // score is dropped.
    if (m_Destination == destination) m_Destination = nullptr;
    std::erase_if(m_Queue, [destination](const Waiting& waiting) { return waiting.m_Destination == destination; });
    std::erase_if(m_Arrived, [destination](const auto& arrived) { return arrived.first == destination; });
}

bool SteamGetPlayerEntry::IsOutstanding() const
{
    const std::lock_guard lock(m_Mutex);
    return m_FlgOutstanding;
}

void SteamGetPlayerEntry::OnRendererEvent(int code)
{
    if (code == kApplyHook) ApplyArrived();
}

void SteamGetPlayerEntry::ApplyArrived()
{
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> arrived;
    {
        const std::lock_guard lock(m_Mutex);
        // Swapping keeps the lock short, and the scores are written after it is released.
        arrived.swap(m_Arrived);
    }
    for (const auto& [destination, score] : arrived) *destination = score;
}

} // namespace application
