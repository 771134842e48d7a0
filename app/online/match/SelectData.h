#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/onlinebase/GamePlayerData.h"

namespace application {

// One side's team and custom colours as the watchers of a room's game
// receive them (3046 bytes, little-endian; a watch message carries two):
//
//      0     6  the 3 packed team entries
//      6  3040  38 characters x 5 packed colour sets, as in the game player
//               data
struct SelectData {
    static constexpr std::size_t kTeamOffset = 0;
    static constexpr std::size_t kColorsOffset = 6;
    static constexpr std::size_t kSize = 3046;
    static_assert(kColorsOffset == kTeamOffset + kOnlineTeamSize * 2);
    static_assert(kSize == kColorsOffset + GamePlayerData::kColorsSize);

    PackedTeamEntries m_Team{};
    std::array<GamePlayerData::ColorSlots, GamePlayerData::kCharacterCount> m_Colors{};

    // The team and every colour set of a player's game player data, each
    // unpacked and packed again: an invalid team entry becomes the empty
    // one, every set takes the packed form this program writes.
    static SelectData FromGamePlayerData(const GamePlayerData& data);
    // The same from another select data record.
    void CopyFrom(const SelectData& other);
    // Zeroes both records of a pair.
    static void ClearPair(std::span<SelectData, 2> pair);

    // Reads the first kSize bytes; nothing for fewer (logged, nothing read).
    static std::optional<SelectData> Read(std::span<const std::uint8_t> bytes);
    // Writes kSize bytes; false (nothing written) when the room is shorter.
    bool Write(std::span<std::uint8_t> bytes) const;

    bool operator==(const SelectData&) const = default;
};

} // namespace application
