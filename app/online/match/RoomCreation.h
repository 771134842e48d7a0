#pragma once

#include "app/onlinebase/RoomOption.h"

namespace application {

class OnlineMatching;

// Request errors of the scripts' room requests.
inline constexpr int kRoomRequestAccepted = 0;
inline constexpr int kRoomRequestRefused = 1;

// The option a room is created with: round time "any" plays 1 (60
// seconds), the region is 1, and versus mode "any" becomes 0, as it does
// for a room of any character mode or any size.
RoomOption AdjustOptionForCreation(const RoomOption& option);

// Leaves the current room and asks the match layer for a new one with the
// adjusted option. A busy layer or an option of no room (matching type 3)
// only leaves the room and is refused. Answers the request error the
// scripts read.
int CreateRoomFromOption(OnlineMatching& matching, const RoomOption& option);

} // namespace application
