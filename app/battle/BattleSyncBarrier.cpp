#include "app/battle/BattleSyncBarrier.h"

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"

namespace application {

BattleSyncBarrier& BattleSyncBarrier::GetInstance()
{
    static BattleSyncBarrier s_Instance;
    return s_Instance;
}

// The knock-out and time-over frames are settled facts by the time the
// session is about to simulate them (they lie kSyncSettledFrames frames after
// their cause), so the state before the frame names them alike on both sides.
bool BattleSyncBarrier::IsBarrier(std::int32_t frame) const
{
    if (frame == m_RequestedFrame) return true;
    PlayerPort& port = PlayerPort::GetInstance();
    for (int side = 0; side < 2; ++side) {
        if (port.GetPlayer(side).IsKnockOutDue()) return true;
    }
    return BattleProfile::GetInstance().IsTimeOverDue();
}

} // namespace application
