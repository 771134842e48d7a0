#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/onlinebase/RoomOption.h"
#include "app/script/LuaStack.h"
#include "middleware/client/lobby/LobbyRecords.h"

namespace application {

// A room's options as the scripts hold them: a table with the keys
// room_name, room_type, round_time, player_level, net_level, voice,
// battle_complete, region, vs_mode, people and chara_mode.
class OnlineRoomOptionTable {
public:
    // The longest room name kept from a script: the largest value the lobby
    // service stores as lobby data, where a created room publishes its name
    // (a longer name would be refused there and the room listed without
    // one).
    static constexpr std::size_t kMaxRoomNameBytes = middleware::client::lobby::kMaxValueBytes;

    // Pushes a new table of the option. The net level is written one lower
    // (the "any" level 4 reads back as 3) and room_type is always 0.
    static void Push(LuaStack& stack, const RoomOption& option);

    // Applies the table at `index` to the option; a value that is not a
    // table changes nothing. A key counts only when its value is a number
    // or a numeric string (room_name: a string or a number); the number is
    // truncated toward zero and a value outside the field's range becomes
    // its "any" value. A number under room_type makes a private room
    // (matching type 2) friends only. The stack is left as it was.
    static void Apply(LuaStack& stack, int index, RoomOption& option);

    // The longest prefix of `name` within kMaxRoomNameBytes that ends at a
    // UTF-8 character boundary.
    static std::string CutRoomName(std::string_view name);
};

} // namespace application
