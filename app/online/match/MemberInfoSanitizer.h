#pragma once

#include <cstdint>
#include <span>

#include "app/onlinebase/OnlineMemberInfo.h"

namespace application {

// Reads a member record that came from another copy of the game (peer
// message 19, lobby chat 35). Its small numbers index the screens' tables,
// so each is brought into range: the name ends at byte 63 at the latest;
// a lobby status above 3 and a partner above 9 become 0; readiness outside
// 0 to 2 and a rematch state outside -1 to 5 take their defaults; team
// characters above 37 other than 255 become 255; an icon above 182 and a
// message above 19 become 0. False (the record as it was) for a form of
// another length or a play record the record's reader refuses.
bool ReadMemberInfoFromOutside(std::span<const std::uint8_t> bytes, OnlineMemberInfo& record);

} // namespace application
