#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/online/OnlineMatching.h"

namespace application {

// The match layer of a program without online play: no room, no match, no
// watched game, no worker thread; every query answers "offline" (the
// interface's answers, which never say "ready" or "done"). Its shutdown
// operations only log; tests read which were called, in order.
class OnlineMatchingImpl final : public OnlineMatching {
public:
    static OnlineMatchingImpl& GetInstance();

    bool IsFrameSkipAllowed() const override { return m_flgFrameSkipAllowed.load(std::memory_order_acquire); }
    bool IsWatchGameStart() const override { return m_flgWatchGameStart.load(std::memory_order_acquire); }

    void ReleaseAudioBuffer() override;
    void JoinWorkerThread() override;
    void LeaveLobbyOnExit() override;
    void DoStopGameSync() override;
    void DoCloseSession(std::uint64_t steamId, int flag) override;

    // No watched game: no member is ever pending.
    bool DoWatchGame_TeamAppendMember(int side) override;
    int DoWatchGame_GetTeamMemberAvatarID(int side, int index) const override;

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
