#include "app/online/match/RoomPingClass.h"

#include "app/online/rollback/OnlineMatchingBase.h"

namespace application {

std::int32_t RoomPingClass::FromPing(std::int32_t pingMs) noexcept
{
    // Room lists and member pings show the same classes as the in-game
    // connection indicator.
    if (pingMs <= 0) return kNoEstimate;
    return OnlineMatchingBase::GetConnectionLevel(pingMs);
}

} // namespace application
