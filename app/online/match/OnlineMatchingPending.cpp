// What the match layer's lobby-chat dispatch and watch game will do, with
// the bodies they have while that work is not built: each serves nothing
// (no message is dispatched) and is traced by name for the tests.

#include "app/online/match/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// ----- Messages ---------------------------------------------------------------------------------

void OnlineMatchingImpl::DispatchLobbyChat(OnlineLobbyChatRecord& /*record*/) { Trace("DispatchLobbyChat"); }

// ----- Membership and housekeeping -----------------------------------------------------------------

void OnlineMatchingImpl::StopWatchGameThread(int slot)
{
    Trace("StopWatchGameThread");
    if (slot < 0 || slot >= OnlineWatchGameSlots::kSlotCount) return;
    m_Watch.m_Slots[static_cast<std::size_t>(slot)].m_FlgThreadRunning = false;
}

} // namespace application
