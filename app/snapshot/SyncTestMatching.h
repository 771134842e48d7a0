#pragma once

#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"

namespace application {

// The match layer of the sync test, in place of the program's while it
// lives: a two-member room whose synchronised game runs from the match
// start, never waiting for a peer. The sync test sets the frame being
// simulated, the confirmed frame and whether it re-simulates; every other
// operation keeps the interface's answer (an empty room record, an empty
// peer, no wait).
class SyncTestMatching final : public OnlineMatching {
public:
    int GetRoomMemberCount() const override { return 2; }
    bool IsInGame() const override { return true; }
    bool IsGameSyncRunning() const override { return true; }
    bool IsRollingBack() const override { return m_FlgRollingBack; }
    std::int32_t GetSyncFrameCount() const override { return m_SyncFrame; }
    std::int32_t GetSyncConfirmedFrame() const override { return m_ConfirmedFrame; }

    std::int32_t m_SyncFrame = 0;
    std::int32_t m_ConfirmedFrame = -1;
    bool m_FlgRollingBack = false;

private:
    ScopedOnlineMatching m_Install{*this};
};

} // namespace application
