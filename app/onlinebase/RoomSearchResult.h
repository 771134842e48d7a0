#pragma once

#include <cstdint>
#include <string>

#include "app/onlinebase/RoomOption.h"

namespace application {

// What a room search tells of a room beyond its options: the detail text
// (its creator's name), the ping class measured for it and the creator's
// icons. The empty detail (a value-initialised one) is what the menus show
// for no room.
struct RoomSearchDetail {
    // Ping class of a room whose ping was not measured.
    static constexpr std::int32_t kDelayLevelNotMeasured = 4;

    std::string m_CreatorName;
    std::int32_t m_DelayLevel = 0;
    std::uint16_t m_RankIcon = 0;
    std::uint16_t m_PlayerIcon = 0;

    bool operator==(const RoomSearchDetail&) const = default;
};

// One room of a room search: its options, its detail, the lobby and the
// room's estimated ping. The room search fills it; the round-trip
// measurement may change the ping.
struct RoomSearchResult {
    static constexpr std::int32_t kNoPing = -1;

    RoomOption m_Option;
    RoomSearchDetail m_Detail;
    // Two values the search sets to 1 and nothing reads.
    std::int32_t m_ReservedA = 1;
    std::int32_t m_ReservedB = 1;
    std::uint64_t m_LobbyId = 0;
    // Milliseconds; kNoPing without an estimate.
    std::int32_t m_PingMs = kNoPing;

    // The option's defaults with the matching type, an empty detail of ping
    // class 4, the two values 1, no lobby, no ping.
    void Init(std::int32_t matchingType);

    bool operator==(const RoomSearchResult&) const = default;
};

} // namespace application
