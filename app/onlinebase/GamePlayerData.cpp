/*
 * Converts the block that two players exchange between its 3400-byte wire form and a struct, and
 * hands out single colour sets from it. Read and Write walk the same fields at the same offsets,
 * so a layout change has to go into both or the two sides stop agreeing. Colour sets pass through
 * both in packed form and are unpacked only in GetColor, which keeps their bytes unchanged over a
 * round trip.
 */
#include "app/onlinebase/GamePlayerData.h"

#include <algorithm>

#include "app/onlinebase/OnlineWireBytes.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// Does no range check: both callers loop within the table. Character 1, slot 2 lies at 48 + (1 * 5
// + 2) * 16 = 160; the last set, character 37, slot 4, starts at 3072 and ends where the points
// begin.
std::size_t ColorOffset(int character, int slot)
{
    return GamePlayerData::kColorsOffset +
           (static_cast<std::size_t>(character) * GamePlayerData::kColorSlotCount + static_cast<std::size_t>(slot)) *
               kPackedCustomizeColorSize;
}

} // namespace

std::optional<GamePlayerData> GamePlayerData::Read(std::span<const std::uint8_t> bytes)
{
    // This one check covers every offset used below. A longer block is accepted and its tail
    // ignored.
    if (bytes.size() < kSize) {
        halde::DebugLogPrintf("> GamePlayerData::Read: %zu bytes, %zu needed; not read\n", bytes.size(), kSize);
        return std::nullopt;
    }
    GamePlayerData data;
    std::copy_n(bytes.begin() + kPadBindingsOffset, kBindingCount, data.m_PadBindings.begin());
    for (std::size_t i = 0; i < data.m_Team.size(); ++i) {
        data.m_Team[i] = online_wire::ReadU16(bytes, kTeamOffset + 2 * i);
    }
    // All 32 bits are kept, including those above the five defined flags.
    data.m_GuestFlags = online_wire::ReadU32(bytes, kGuestFlagsOffset);
    for (int character = 0; character < kCharacterCount; ++character) {
        for (int slot = 0; slot < kColorSlotCount; ++slot) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(ColorOffset(character, slot)),
                        kPackedCustomizeColorSize,
                        data.m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)].begin());
        }
    }
    for (std::size_t i = 0; i < data.m_CharacterPoints.size(); ++i) {
        data.m_CharacterPoints[i] = online_wire::ReadU64(bytes, kPointsOffset + kPointSize * i);
    }
    return data;
}

bool GamePlayerData::Write(std::span<std::uint8_t> bytes) const
{
    if (bytes.size() < kSize) {
        halde::DebugLogPrintf("> GamePlayerData::Write: room for %zu bytes, %zu needed; not written\n", bytes.size(),
                              kSize);
        return false;
    }
    // Gives the reserved ranges (bytes 19 to 37 and 3392 to 3399) their zeros, so it must come
    // before the fields. Bytes past kSize stay as they were.
    std::fill_n(bytes.begin(), kSize, std::uint8_t{0});
    std::copy(m_PadBindings.begin(), m_PadBindings.end(), bytes.begin() + kPadBindingsOffset);
    for (std::size_t i = 0; i < m_Team.size(); ++i) online_wire::WriteU16(bytes, kTeamOffset + 2 * i, m_Team[i]);
    online_wire::WriteU32(bytes, kGuestFlagsOffset, m_GuestFlags);
    for (int character = 0; character < kCharacterCount; ++character) {
        for (int slot = 0; slot < kColorSlotCount; ++slot) {
            const PackedCustomizeColor& set =
                m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)];
            const auto at = static_cast<std::ptrdiff_t>(ColorOffset(character, slot));
            std::copy(set.begin(), set.end(), bytes.begin() + at);
        }
    }
    for (std::size_t i = 0; i < m_CharacterPoints.size(); ++i) {
        online_wire::WriteU64(bytes, kPointsOffset + kPointSize * i, m_CharacterPoints[i]);
    }
    return true;
}

CustomizeColor GamePlayerData::GetColor(int character, int slot) const noexcept
{
    // The empty set has all values 0 and the flag off. A set found in the table is returned
    // uncapped, so a peer's value of 31 comes through.
    if (character < 0 || character >= kCharacterCount || slot < 0 || slot >= kColorSlotCount) return {};
    return UnpackCustomizeColor(m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)]);
}

} // namespace application
