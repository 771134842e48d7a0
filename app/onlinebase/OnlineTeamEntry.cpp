/*
 * Converts team entries between their struct form and the 16-bit words that members exchange.
 * Packing only masks and does not validate; unpacking does the range check, so a bad word becomes
 * an empty place.
 */
#include "app/onlinebase/OnlineTeamEntry.h"

namespace application {

namespace {

constexpr unsigned kCharacterMask = 0xFFu;
constexpr unsigned kColorShift = 8;
constexpr unsigned kColorMask = 0xFu;
constexpr std::uint16_t kAlternativeBit = 0x8000u;

} // namespace

// Character 5 with colour 3 and the alternative flag packs as 0x8305.
std::uint16_t PackTeamEntry(const OnlineTeamEntry& entry) noexcept
{
    unsigned packed = static_cast<unsigned>(entry.m_AvatarID) & kCharacterMask;
    packed |= (static_cast<unsigned>(entry.m_Color) & kColorMask) << kColorShift;
    if (entry.m_FlgAlternativeColor) packed |= kAlternativeBit;
    return static_cast<std::uint16_t>(packed);
}

OnlineTeamEntry UnpackTeamEntry(std::uint16_t packed) noexcept
{
    const auto character = static_cast<std::int32_t>(packed & kCharacterMask);
    const auto color = static_cast<std::int32_t>((packed >> kColorShift) & kColorMask);
    // The empty entry's 255 is refused here as above 37, which is how it comes back as -1. Of the
    // 4-bit colours only 15 is refused. Bits 12 to 14 are ignored.
    if (character > OnlineTeamEntry::kLastCharacter || color > OnlineTeamEntry::kLastColorVariation) return {};
    return {character, color, (packed & kAlternativeBit) != 0};
}

PackedTeamEntries PackTeamEntries(const OnlineTeamEntries& entries) noexcept
{
    PackedTeamEntries packed{};
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = PackTeamEntry(entries[i]);
    return packed;
}

OnlineTeamEntries UnpackTeamEntries(const PackedTeamEntries& packed) noexcept
{
    OnlineTeamEntries entries{};
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = UnpackTeamEntry(packed[i]);
    return entries;
}

} // namespace application
