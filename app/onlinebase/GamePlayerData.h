#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/input/InputRootConstants.h"
#include "app/onlinebase/CustomizeColor.h"
#include "app/onlinebase/OnlineTeamEntry.h"

namespace application {

// The game player data: what each player of a room's game sends the other
// before the game (3400 bytes, little-endian), and what the peer's side of
// the battle is drawn and judged with.
//
//      0    19  the local player's pad binding set, one byte per binding
//     19    19  reserved (0)
//     38     6  the registered online team, 3 packed team entries
//     44     4  guest unlock flags A to E in bits 0 to 4, other bits 0
//     48  3040  custom colours: 38 characters x 5 slots x one packed set of
//               16 bytes, character by character, slot by slot
//   3088   304  38 x the play account's 64-bit point total of a character
//   3392     8  reserved (0)
struct GamePlayerData {
    static constexpr int kCharacterCount = 38;
    static constexpr int kColorSlotCount = 5;
    static constexpr int kGuestFlagCount = 5;
    static constexpr int kBindingCount = InputRootConstants::kBindingCount;

    static constexpr std::size_t kPadBindingsOffset = 0;
    static constexpr std::size_t kTeamOffset = 38;
    static constexpr std::size_t kGuestFlagsOffset = 44;
    static constexpr std::size_t kColorsOffset = 48;
    static constexpr std::size_t kColorsSize =
        std::size_t{kCharacterCount} * kColorSlotCount * kPackedCustomizeColorSize;
    static constexpr std::size_t kPointsOffset = 3088;
    static constexpr std::size_t kPointSize = 8;
    static constexpr std::size_t kReservedTailOffset = 3392;
    static constexpr std::size_t kSize = 3400;
    static_assert(kTeamOffset == kPadBindingsOffset + 2 * kBindingCount);
    static_assert(kGuestFlagsOffset == kTeamOffset + kOnlineTeamSize * 2);
    static_assert(kColorsOffset == kGuestFlagsOffset + 4);
    static_assert(kPointsOffset == kColorsOffset + kColorsSize);
    static_assert(kReservedTailOffset == kPointsOffset + kCharacterCount * kPointSize);
    static_assert(kSize == kReservedTailOffset + 8);

    using PadBindings = std::array<std::uint8_t, kBindingCount>;
    using ColorSlots = std::array<PackedCustomizeColor, kColorSlotCount>;

    PadBindings m_PadBindings{};
    PackedTeamEntries m_Team{};
    std::uint32_t m_GuestFlags = 0;
    // By character, then slot; kept packed as they travel.
    std::array<ColorSlots, kCharacterCount> m_Colors{};
    std::array<std::uint64_t, kCharacterCount> m_CharacterPoints{};

    // Reads the first kSize bytes; nothing for fewer (logged, nothing read).
    static std::optional<GamePlayerData> Read(std::span<const std::uint8_t> bytes);
    // Writes kSize bytes, reserved ones 0; false (nothing written) when the
    // room is shorter.
    bool Write(std::span<std::uint8_t> bytes) const;

    OnlineTeamEntries GetTeam() const noexcept { return UnpackTeamEntries(m_Team); }
    // The colour set of a character (0 to 37) and slot (0 to 4) as packed;
    // the empty set outside those ranges.
    CustomizeColor GetColor(int character, int slot) const noexcept;

    bool operator==(const GamePlayerData&) const = default;
};

} // namespace application
