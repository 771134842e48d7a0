#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/online/OnlineMatching.h"

namespace application {

// The match layer of a program without online play: no match, no watched
// game, no network thread. Its operations only log; tests read which were
// called, in order.
class OnlineMatchingImpl final : public OnlineMatching {
public:
    static OnlineMatchingImpl& GetInstance();

    OnlineMatchingImpl(const OnlineMatchingImpl&) = delete;
    OnlineMatchingImpl& operator=(const OnlineMatchingImpl&) = delete;

    bool IsWatchGameRunning() const override { return m_flgWatchGameStart.load(std::memory_order_acquire); }
    bool IsFrameSkipAllowed() const override { return m_flgFrameSkipAllowed.load(std::memory_order_acquire); }
    void OnMainLoopEnd() override;
    void StopNetworkThread() override;
    void LeaveLobbyIfJoined() override;
    void ResetPeerTable() override;
    void Disconnect(std::uint64_t steamId, int flag) override;

    void SetWatchGameRunningForTesting(bool running) { m_flgWatchGameStart.store(running, std::memory_order_release); }
    void SetFrameSkipAllowedForTesting(bool allowed) { m_flgFrameSkipAllowed.store(allowed, std::memory_order_release); }

    // Names of the operations called since the last clear, oldest first.
    std::vector<std::string> GetCallLogForTesting() const;
    void ClearCallLogForTesting();

private:
    OnlineMatchingImpl() = default;

    void RecordCall(const char* operation);

    // Byte flags written by the network thread of a real match layer and read
    // by the game thread.
    std::atomic<bool> m_flgWatchGameStart{false};
    std::atomic<bool> m_flgFrameSkipAllowed{false};

    mutable std::mutex m_CallLogMutex;
    std::vector<std::string> m_CallLog;
};

} // namespace application
