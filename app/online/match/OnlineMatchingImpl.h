#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/online/rollback/OnlineMatchingBase.h"

namespace application {

// The program's match layer. Its base installs the synchronised input node
// and answers the rollback queries from the program's rollback session. It
// has no rooms yet: no room, no match, no watched game, no worker thread;
// every other query answers "offline" (the interface's answers, which never
// say "ready" or "done"), and the session stays idle. Its shutdown
// operations only log; tests read which were called, in order.
class OnlineMatchingImpl final : public OnlineMatchingBase {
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
