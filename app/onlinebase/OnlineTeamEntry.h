#pragma once

#include <array>
#include <cstdint>

namespace application {

// One member of a player's registered online team as the members of a room
// exchange it. The empty entry has character -1.
struct OnlineTeamEntry {
    static constexpr std::int32_t kLastCharacter = 37;
    static constexpr std::int32_t kLastColorVariation = 14;

    std::int32_t m_AvatarID = -1;
    std::int32_t m_Color = 0;
    bool m_FlgAlternativeColor = false;

    bool operator==(const OnlineTeamEntry&) const = default;
};

inline constexpr int kOnlineTeamSize = 3;
using OnlineTeamEntries = std::array<OnlineTeamEntry, kOnlineTeamSize>;

// A team entry in 16 bits: the character in bits 0 to 7, the colour
// variation in bits 8 to 11, the alternative-colour flag in bit 15, bits 12
// to 14 zero. Packing keeps only those widths (the empty entry's character
// packs as 255).
using PackedTeamEntries = std::array<std::uint16_t, kOnlineTeamSize>;

std::uint16_t PackTeamEntry(const OnlineTeamEntry& entry) noexcept;
// An entry whose character is above 37 or whose variation is above 14
// unpacks as the empty entry.
OnlineTeamEntry UnpackTeamEntry(std::uint16_t packed) noexcept;

PackedTeamEntries PackTeamEntries(const OnlineTeamEntries& entries) noexcept;
OnlineTeamEntries UnpackTeamEntries(const PackedTeamEntries& packed) noexcept;

} // namespace application
