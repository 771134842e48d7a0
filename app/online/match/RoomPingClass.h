#pragma once

#include <cstdint>

namespace application {

// The ping class of a room or member: the connection level of its
// estimated ping (0 best to 3 worst); 3 without an estimate.
struct RoomPingClass {
    static constexpr std::int32_t kNoEstimate = 3;

    // Class of `pingMs`; a ping of 0 or less is no estimate.
    static std::int32_t FromPing(std::int32_t pingMs) noexcept;
};

} // namespace application
