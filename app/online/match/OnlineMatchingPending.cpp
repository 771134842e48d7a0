// What the match layer's watch game will do, with the bodies it has while
// that work is not built: each serves nothing and is traced by name for
// the tests.

#include "app/online/match/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// ----- Membership and housekeeping -----------------------------------------------------------------

void OnlineMatchingImpl::StopWatchGameThread(int slot)
{
    Trace("StopWatchGameThread");
    if (slot < 0 || slot >= OnlineWatchGameSlots::kSlotCount) return;
    m_Watch.m_Slots[static_cast<std::size_t>(slot)].m_FlgThreadRunning = false;
}

} // namespace application
