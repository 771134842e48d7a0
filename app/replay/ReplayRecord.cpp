/*
 * Turns round, side, frame and member numbers into offsets in one flat byte array and copies
 * values in and out there. Numbers from callers are range-checked or, for some sides, reduced to
 * their lowest bit before an offset is used; the integer helpers at the end check nothing and rely
 * on that. Header and member integers pass through those helpers, which fix the byte order.
 * Nothing here locks, so a shared record needs outside locking, as ReplayFile does with
 * m_RecordMutex.
 */
#include "app/replay/ReplayRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace application {

namespace {

// Rejects negatives before callers cast to size_t, where -1 would become a huge offset.
bool IsInRange(int value, int count) noexcept { return value >= 0 && value < count; }

} // namespace

// Round 1, side 1, frame 2: the round starts at 660 + 145960 = 146620, its keys at 146660, side
// 1's keys at 219620, and the entry at 219620 + 2 * 8 = 219636. The result is signed so that -1
// can mean out of range.
std::ptrdiff_t ReplayRecord::GetKeyEntryOffset(int round, int side, int frame) noexcept
{
    if (!IsInRange(round, kRoundCount) || !IsInRange(side, kSideCount) || !IsInRange(frame, kFramesPerSide)) return -1;
    return static_cast<std::ptrdiff_t>(GetRoundOffset(round) + kRoundHeaderSize +
                                       static_cast<std::size_t>(side) * kSideKeysSize +
                                       static_cast<std::size_t>(frame) * kKeyEntrySize);
}

bool ReplayRecord::ReadKeyOperation(int round, int side, int frame, KeyOperation& operation) const noexcept
{
    const std::ptrdiff_t offset = GetKeyEntryOffset(round, side, frame);
    // This one test covers round, side and frame, since a valid offset is never negative.
    if (offset < 0) return false;
    KeyOperation::StoredBytes bytes;
    std::copy_n(m_Bytes.begin() + offset, bytes.size(), bytes.begin());
    operation = KeyOperation::FromBytes(bytes);
    return true;
}

bool ReplayRecord::WriteKeyOperation(int round, int side, int frame, const KeyOperation& operation) noexcept
{
    const std::ptrdiff_t offset = GetKeyEntryOffset(round, side, frame);
    if (offset < 0) return false;
    const KeyOperation::StoredBytes bytes = operation.ToBytes();
    std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + offset);
    return true;
}

// Starts behind the 40-byte header, so the header survives, and zeroes 2 * 72960 = 145920 bytes,
// which ends exactly where the next round begins.
bool ReplayRecord::ClearRoundKeys(int round) noexcept
{
    if (!IsInRange(round, kRoundCount)) return false;
    const auto begin = m_Bytes.begin() + static_cast<std::ptrdiff_t>(GetRoundOffset(round) + kRoundHeaderSize);
    std::fill(begin, begin + static_cast<std::ptrdiff_t>(kRoundKeysSize), std::uint8_t{0});
    return true;
}

// Each field is a pair of 4-byte values, side 0 first. Health of side 1 in round 2 is at 660 + 2 *
// 145960 + 8 + 4 = 292592.
bool ReplayRecord::ReadRoundHeader(int round, RoundHeader& header) const noexcept
{
    if (!IsInRange(round, kRoundCount)) return false;
    const std::size_t base = GetRoundOffset(round);
    for (std::size_t side = 0; side < kSideCount; ++side) {
        header.m_MemberCount[side] = ReadInt32(base + kHeaderMemberCountOffset + 4 * side);
        header.m_Health[side] = ReadInt32(base + kHeaderHealthOffset + 4 * side);
        // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, not
        // 1065353216.0.
        header.m_CcGaugeRatio[side] = std::bit_cast<float>(ReadUInt32(base + kHeaderCcGaugeRatioOffset + 4 * side));
        header.m_SkillPower[side] = std::bit_cast<float>(ReadUInt32(base + kHeaderSkillPowerOffset + 4 * side));
        header.m_SkillStock[side] = ReadUInt32(base + kHeaderSkillStockOffset + 4 * side);
    }
    return true;
}

// Replaces the whole header. To change one field, read the header first and write it back, as
// InitRecord does for the member counts.
bool ReplayRecord::WriteRoundHeader(int round, const RoundHeader& header) noexcept
{
    if (!IsInRange(round, kRoundCount)) return false;
    const std::size_t base = GetRoundOffset(round);
    for (std::size_t side = 0; side < kSideCount; ++side) {
        WriteInt32(base + kHeaderMemberCountOffset + 4 * side, header.m_MemberCount[side]);
        WriteInt32(base + kHeaderHealthOffset + 4 * side, header.m_Health[side]);
        // Floats travel as their IEEE bits, so a replay plays back the same
        // values on every machine.
        WriteUInt32(base + kHeaderCcGaugeRatioOffset + 4 * side,
                    std::bit_cast<std::uint32_t>(header.m_CcGaugeRatio[side]));
        WriteUInt32(base + kHeaderSkillPowerOffset + 4 * side, std::bit_cast<std::uint32_t>(header.m_SkillPower[side]));
        WriteUInt32(base + kHeaderSkillStockOffset + 4 * side, header.m_SkillStock[side]);
    }
    return true;
}

// Side 1, member 2 is index 5, at 12 + 5 * 108 = 552. Side 3 folds to side 1, but member is not
// checked, so callers must do that first.
std::size_t ReplayRecord::GetMemberOffset(int side, int member) noexcept
{
    const std::size_t index = static_cast<std::size_t>(side & 1) * kTeamSize + static_cast<std::size_t>(member);
    return kMembersOffset + index * kMemberSize;
}

// A member out of range gives the default entry with avatar -1. A new record's zero bytes read as
// avatar 0 instead, so members count as empty only after a default TeamEntry is written, as
// InitRecord does.
ReplayRecord::TeamEntry ReplayRecord::GetTeamEntry(int side, int member) const noexcept
{
    TeamEntry entry;
    if (!IsInRange(member, kTeamSize)) return entry;
    const std::size_t base = GetMemberOffset(side, member);
    entry.m_AvatarID = ReadInt32(base + kMemberAvatarOffset);
    entry.m_ColorVariation = ReadInt32(base + kMemberColorOffset);
    for (std::size_t i = 0; i < entry.m_CustomColors.size(); ++i) {
        entry.m_CustomColors[i] = ReadInt32(base + kMemberCustomColorsOffset + 4 * i);
    }
    entry.m_FlgAlternativeColor = m_Bytes[base + kMemberAlternativeOffset];
    return entry;
}

void ReplayRecord::SetTeamEntry(int side, int member, const TeamEntry& entry) noexcept
{
    if (!IsInRange(member, kTeamSize)) return;
    const std::size_t base = GetMemberOffset(side, member);
    WriteInt32(base + kMemberAvatarOffset, entry.m_AvatarID);
    WriteInt32(base + kMemberColorOffset, entry.m_ColorVariation);
    for (std::size_t i = 0; i < entry.m_CustomColors.size(); ++i) {
        WriteInt32(base + kMemberCustomColorsOffset + 4 * i, entry.m_CustomColors[i]);
    }
    m_Bytes[base + kMemberAlternativeOffset] = entry.m_FlgAlternativeColor;
    // Record equality compares raw bytes, so leftovers in the three padding bytes would make equal
    // teams differ.
    std::fill_n(m_Bytes.begin() + static_cast<std::ptrdiff_t>(base + kMemberAlternativeOffset + 1), 3, std::uint8_t{0});
}

ReplayRecord::Team ReplayRecord::GetTeam(int side) const noexcept
{
    Team team;
    for (int member = 0; member < kTeamSize; ++member) {
        team[static_cast<std::size_t>(member)] = GetTeamEntry(side, member);
    }
    return team;
}

std::int32_t ReplayRecord::GetAvatarID(int side, int member) const noexcept
{
    if (!IsInRange(member, kTeamSize)) return -1;
    return ReadInt32(GetMemberOffset(side, member) + kMemberAvatarOffset);
}

// Empty means exactly -1, so a new all-zero record is not a single match: its members 1 and 2 read
// as avatar 0.
bool ReplayRecord::IsSingleMatch() const noexcept
{
    for (int side = 0; side < kSideCount; ++side) {
        if (GetAvatarID(side, 0) == -1 || GetAvatarID(side, 1) != -1 || GetAvatarID(side, 2) != -1) return false;
    }
    return true;
}

// The array has no terminator, so use it with its size, not as a C string.
std::array<char, ReplayRecord::kStageIdSize> ReplayRecord::GetStageId() const noexcept
{
    std::array<char, kStageIdSize> id;
    std::memcpy(id.data(), m_Bytes.data() + kStageIdOffset, kStageIdSize);
    return id;
}

// Writes all four bytes each time, so nothing of an earlier id remains: "AB" is stored as A, B and
// two blanks.
void ReplayRecord::SetStageId(std::string_view id) noexcept
{
    for (std::size_t i = 0; i < kStageIdSize; ++i) {
        m_Bytes[kStageIdOffset + i] = static_cast<std::uint8_t>(i < id.size() ? id[i] : ' ');
    }
}

std::string ReplayRecord::GetPlayerName(int side) const
{
    const auto* name = reinterpret_cast<const char*>(m_Bytes.data() + kNamesOffset) + (side & 1) * kNameSize;
    // The bounded length matters for a full 64-byte name, which has no NUL. An unbounded scan
    // would run from side 0 into side 1's name, and from side 1 past the end of the array.
    return std::string(name, ::strnlen(name, kNameSize));
}

void ReplayRecord::SetPlayerName(int side, std::string_view name) noexcept
{
    const auto begin = m_Bytes.begin() + static_cast<std::ptrdiff_t>(kNamesOffset) + (side & 1) * kNameSize;
    const std::size_t length = std::min<std::size_t>(name.size(), kNameSize);
    std::copy_n(name.begin(), length, begin);
    // Clears the tail so that a shorter name does not keep the end of a longer one.
    std::fill(begin + static_cast<std::ptrdiff_t>(length), begin + kNameSize, std::uint8_t{0});
}

// Overwrites in place and never resizes: m_Bytes must stay kSize long, because every offset relies
// on it.
void ReplayRecord::AssignBytes(std::span<const std::uint8_t> data) noexcept
{
    const std::size_t length = std::min(data.size(), kSize);
    std::copy_n(data.begin(), length, m_Bytes.begin());
    std::fill(m_Bytes.begin() + static_cast<std::ptrdiff_t>(length), m_Bytes.end(), std::uint8_t{0});
}

std::uint32_t ReplayRecord::ReadUInt32(std::size_t offset) const noexcept
{
    // Each byte is widened to unsigned before the shift; as a promoted signed int, a high byte
    // shifted by 24 could reach the sign bit. Bytes 78 56 34 12 (hex) read as 0x12345678.
    return std::uint32_t{m_Bytes[offset]} | std::uint32_t{m_Bytes[offset + 1]} << 8 |
           std::uint32_t{m_Bytes[offset + 2]} << 16 | std::uint32_t{m_Bytes[offset + 3]} << 24;
}

void ReplayRecord::WriteUInt32(std::size_t offset, std::uint32_t value) noexcept
{
    // The cast keeps the low 8 bits of each shifted value, lowest byte first, mirroring ReadUInt32
    // on any host byte order.
    for (std::size_t i = 0; i < 4; ++i) m_Bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace application
