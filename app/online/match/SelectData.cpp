/*
 * Builds, copies and serialises one side's team and colours for watchers. Records built from
 * player data or from another record go through the codecs, so their words are in the packed form
 * the codecs write. Read and Write move the packed words unchanged between a record and the wire
 * layout, and both check the size before touching a byte.
 */
#include "app/online/match/SelectData.h"

#include <algorithm>

#include "app/onlinebase/OnlineWireBytes.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using Colors = std::array<GamePlayerData::ColorSlots, GamePlayerData::kCharacterCount>;

// Unpacks and packs again, so that what is passed on is what the codecs
// make of it.
Colors RepackColors(const Colors& colors)
{
    Colors out{};
    for (std::size_t character = 0; character < colors.size(); ++character) {
        for (std::size_t slot = 0; slot < colors[character].size(); ++slot) {
            out[character][slot] = PackCustomizeColor(UnpackCustomizeColor(colors[character][slot]));
        }
    }
    return out;
}

std::size_t ColorOffset(std::size_t character, std::size_t slot)
{
    // Sets lie character by character, five slots each of 16 bytes: character 2, slot 3 is set 2 *
    // 5 + 3 = 13 and starts at 6 + 13 * 16 = 214. The last set starts at 3030 and ends at 3046,
    // which is kSize.
    return SelectData::kColorsOffset + (character * GamePlayerData::kColorSlotCount + slot) * kPackedCustomizeColorSize;
}

} // namespace

SelectData SelectData::FromGamePlayerData(const GamePlayerData& data)
{
    SelectData select;
    select.m_Team = PackTeamEntries(UnpackTeamEntries(data.m_Team));
    select.m_Colors = RepackColors(data.m_Colors);
    return select;
}

void SelectData::CopyFrom(const SelectData& other)
{
    m_Team = PackTeamEntries(UnpackTeamEntries(other.m_Team));
    m_Colors = RepackColors(other.m_Colors);
}

void SelectData::ClearPair(std::span<SelectData, 2> pair) { std::fill(pair.begin(), pair.end(), SelectData{}); }

std::optional<SelectData> SelectData::Read(std::span<const std::uint8_t> bytes)
{
    // Longer input is accepted and its tail ignored, so a caller can pass a span that begins at
    // this record and runs on into the next.
    if (bytes.size() < kSize) {
        halde::DebugLogPrintf("> SelectData::Read: %zu bytes, %zu needed; not read\n", bytes.size(), kSize);
        return std::nullopt;
    }
    SelectData data;
    // Values are taken as they arrived; a caller that wants them normalised passes the result
    // through CopyFrom.
    for (std::size_t i = 0; i < data.m_Team.size(); ++i) {
        data.m_Team[i] = online_wire::ReadU16(bytes, kTeamOffset + 2 * i);
    }
    for (std::size_t character = 0; character < data.m_Colors.size(); ++character) {
        for (std::size_t slot = 0; slot < data.m_Colors[character].size(); ++slot) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(ColorOffset(character, slot)),
                        kPackedCustomizeColorSize, data.m_Colors[character][slot].begin());
        }
    }
    return data;
}

bool SelectData::Write(std::span<std::uint8_t> bytes) const
{
    if (bytes.size() < kSize) {
        halde::DebugLogPrintf("> SelectData::Write: room for %zu bytes, %zu needed; not written\n", bytes.size(),
                              kSize);
        return false;
    }
    for (std::size_t i = 0; i < m_Team.size(); ++i) online_wire::WriteU16(bytes, kTeamOffset + 2 * i, m_Team[i]);
    for (std::size_t character = 0; character < m_Colors.size(); ++character) {
        for (std::size_t slot = 0; slot < m_Colors[character].size(); ++slot) {
            const PackedCustomizeColor& set = m_Colors[character][slot];
            const auto at = static_cast<std::ptrdiff_t>(ColorOffset(character, slot));
            std::copy(set.begin(), set.end(), bytes.begin() + at);
        }
    }
    return true;
}

} // namespace application
