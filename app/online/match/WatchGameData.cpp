/*
 * Turns the watcher records into bytes and back, one field at a time through the little-endian
 * word helpers, so the layout does not depend on struct padding. Each Read and Write first asks
 * HasRoom for the record's full kSize and gives up before it touches a field; after that the fixed
 * offsets need no further check. Both directions use the same offset constants, and static_asserts
 * hold the layouts against kSize. No state is kept between calls, and field values pass through
 * unchecked, so ranges are the business of whoever uses the record.
 */
#include "app/online/match/WatchGameData.h"

#include <algorithm>
#include <bit>

#include "app/onlinebase/OnlineWireBytes.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using online_wire::ReadU32;
using online_wire::WriteU32;
using Frames = std::array<std::array<std::uint32_t, watch_game_data::kChunkFrames>, ReplayRecord::kSideCount>;

// Only a lower bound: for a 44-byte record 43 bytes are refused with a debug line, while 44 or 60
// pass. Bytes past the record are ignored by a Read and left untouched by a Write. The action is
// the word that ends the log line, "read" or "written".
bool HasRoom(std::size_t have, std::size_t need, const char* record, const char* action)
{
    if (have >= need) return true;
    halde::DebugLogPrintf("> %s: %zu bytes, %zu needed; not %s\n", record, have, need, action);
    return false;
}

// Signed words travel as their two's complement bits, so the bytes FF FF FF FF come back as -1.
std::int32_t ReadI32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(ReadU32(bytes, offset));
}

void WriteI32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value)
{
    WriteU32(bytes, offset, static_cast<std::uint32_t>(value));
}

// The bits are reinterpreted, not converted: the word 0x3F800000 gives 1.0, where a static_cast
// would give 1065353216.
float ReadF32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return std::bit_cast<float>(ReadU32(bytes, offset));
}

// Sends the exact bit pattern, so ReadF32 gives back the same float to the last bit, with no
// rounding on the way.
void WriteF32(std::span<std::uint8_t> bytes, std::size_t offset, float value)
{
    WriteU32(bytes, offset, std::bit_cast<std::uint32_t>(value));
}

// Both sides' input words: side 0 from offset 0, side 1 from 80.
constexpr std::size_t kSideWordsSize = 4 * watch_game_data::kChunkFrames;

// Shared by the frame and select-scene records, which both begin with this 160-byte block. Word 3
// of side 1 lies at 80 + 12 = 92. There is no length check here, so callers go through HasRoom
// first.
Frames ReadWords(std::span<const std::uint8_t> bytes)
{
    Frames words{};
    for (std::size_t side = 0; side < words.size(); ++side) {
        for (std::size_t i = 0; i < words[side].size(); ++i) {
            words[side][i] = ReadU32(bytes, side * kSideWordsSize + 4 * i);
        }
    }
    return words;
}

// Writes all 20 words of each side whatever the record's count says. Slots past the count go out
// with what the array holds, zero unless someone filled them.
void WriteWords(std::span<std::uint8_t> bytes, const Frames& words)
{
    for (std::size_t side = 0; side < words.size(); ++side) {
        for (std::size_t i = 0; i < words[side].size(); ++i) {
            WriteU32(bytes, side * kSideWordsSize + 4 * i, words[side][i]);
        }
    }
}

// A team entry as the replay record stores it (108 bytes, the last three
// padding).
ReplayRecord::TeamEntry ReadTeamEntry(std::span<const std::uint8_t> bytes)
{
    // The span starts at the entry but may run on over the entries after it, so only offsets
    // inside the first kMemberSize bytes are used.
    ReplayRecord::TeamEntry entry;
    entry.m_AvatarID = ReadI32(bytes, ReplayRecord::kMemberAvatarOffset);
    entry.m_ColorVariation = ReadI32(bytes, ReplayRecord::kMemberColorOffset);
    for (std::size_t i = 0; i < entry.m_CustomColors.size(); ++i) {
        entry.m_CustomColors[i] = ReadI32(bytes, ReplayRecord::kMemberCustomColorsOffset + 4 * i);
    }
    entry.m_FlgAlternativeColor = bytes[ReplayRecord::kMemberAlternativeOffset];
    return entry;
}

// Clearing comes first so that the padding is zero even in a reused buffer; done last it would
// wipe the fields. It is bounded by kMemberSize because the span handed in reaches to the end of
// the whole record, and a wider fill would run into what follows.
void WriteTeamEntry(std::span<std::uint8_t> bytes, const ReplayRecord::TeamEntry& entry)
{
    std::fill_n(bytes.begin(), ReplayRecord::kMemberSize, std::uint8_t{0});
    WriteI32(bytes, ReplayRecord::kMemberAvatarOffset, entry.m_AvatarID);
    WriteI32(bytes, ReplayRecord::kMemberColorOffset, entry.m_ColorVariation);
    for (std::size_t i = 0; i < entry.m_CustomColors.size(); ++i) {
        WriteI32(bytes, ReplayRecord::kMemberCustomColorsOffset + 4 * i, entry.m_CustomColors[i]);
    }
    bytes[ReplayRecord::kMemberAlternativeOffset] = entry.m_FlgAlternativeColor;
}

// Start data: stage id, then the six team entries.
constexpr std::size_t kStartTeamsOffset = ReplayRecord::kStageIdSize;
// 4 + 6 x 108 = 652, so a change of the replay record's member size stops the build here instead
// of changing the message unnoticed.
static_assert(WatchStartData::kSize == kStartTeamsOffset + watch_game_data::kEntryCount * ReplayRecord::kMemberSize);

// Round data: each word's offset. The header words go in the order the
// watcher reads them, which is not the replay record's.
constexpr std::size_t kRoundHealthOffset = 0;      // side 0, side 1
// The index sits between the health pair and the member counts on the wire, although the struct
// keeps it apart from m_Header.
constexpr std::size_t kRoundIndexOffset = 8;
constexpr std::size_t kRoundMemberCountOffset = 12; // side 0, side 1
constexpr std::size_t kRoundSkillStockOffset = 20;  // side 0, side 1
constexpr std::size_t kRoundSkillPowerOffset = 28;  // side 0, side 1
constexpr std::size_t kRoundCcGaugeOffset = 36;     // side 0, side 1
static_assert(WatchRoundData::kSize == kRoundCcGaugeOffset + 8);

// Frame data and select-scene frames after the words.
constexpr std::size_t kFrameFlagsOffset = 2 * kSideWordsSize; // side 0, side 1
constexpr std::size_t kFrameStartOffset = kFrameFlagsOffset + 2 * watch_game_data::kChunkFrames;
constexpr std::size_t kFrameCountOffset = kFrameStartOffset + 4;
static_assert(kFrameStartOffset == 200 && kFrameCountOffset == 204 && WatchFrameData::kSize == 208);
constexpr std::size_t kSceneStartOffset = 2 * kSideWordsSize;
constexpr std::size_t kSceneCountOffset = kSceneStartOffset + 4;
constexpr std::size_t kSceneSceneOffset = kSceneCountOffset + 1;
static_assert(kSceneStartOffset == 160 && kSceneSceneOffset == 165 && WatchSelectSceneFrames::kSize == 168);

// Order-select advance data: six avatar ids, six colour variations, six
// alternative bytes.
constexpr std::size_t kOrderAvatarOffset = 0;
constexpr std::size_t kOrderColorOffset = 4 * watch_game_data::kEntryCount;
constexpr std::size_t kOrderAlternativeOffset = 2 * kOrderColorOffset;
// The alternative bytes end at 48 + 6 = 54; the 2 added here are filler up to 56, a multiple of
// four.
static_assert(WatchOrderSelectAdvanceData::kSize == kOrderAlternativeOffset + watch_game_data::kEntryCount + 2);

} // namespace

std::optional<WatchStartData> WatchStartData::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchStartData::Read", "read")) return std::nullopt;
    WatchStartData data;
    // Exactly four characters with no terminator, so the stage id must not be handled as a C
    // string.
    std::copy_n(bytes.begin(), data.m_StageId.size(), data.m_StageId.begin());
    for (std::size_t i = 0; i < data.m_Teams.size(); ++i) {
        data.m_Teams[i] = ReadTeamEntry(bytes.subspan(kStartTeamsOffset + i * ReplayRecord::kMemberSize));
    }
    return data;
}

bool WatchStartData::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchStartData::Write", "written")) return false;
    std::copy(m_StageId.begin(), m_StageId.end(), bytes.begin());
    for (std::size_t i = 0; i < m_Teams.size(); ++i) {
        WriteTeamEntry(bytes.subspan(kStartTeamsOffset + i * ReplayRecord::kMemberSize), m_Teams[i]);
    }
    return true;
}

// Every pair is stored side 0 first, four bytes apart: side 1's skill power is read from 28 + 4 =
// 32. The round index comes back as received, even when negative.
std::optional<WatchRoundData> WatchRoundData::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchRoundData::Read", "read")) return std::nullopt;
    WatchRoundData data;
    data.m_RoundIndex = ReadI32(bytes, kRoundIndexOffset);
    ReplayRecord::RoundHeader& header = data.m_Header;
    for (std::size_t side = 0; side < ReplayRecord::kSideCount; ++side) {
        header.m_Health[side] = ReadI32(bytes, kRoundHealthOffset + 4 * side);
        header.m_MemberCount[side] = ReadI32(bytes, kRoundMemberCountOffset + 4 * side);
        header.m_SkillStock[side] = ReadU32(bytes, kRoundSkillStockOffset + 4 * side);
        header.m_SkillPower[side] = ReadF32(bytes, kRoundSkillPowerOffset + 4 * side);
        header.m_CcGaugeRatio[side] = ReadF32(bytes, kRoundCcGaugeOffset + 4 * side);
    }
    return data;
}

bool WatchRoundData::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchRoundData::Write", "written")) return false;
    WriteI32(bytes, kRoundIndexOffset, m_RoundIndex);
    for (std::size_t side = 0; side < ReplayRecord::kSideCount; ++side) {
        WriteI32(bytes, kRoundHealthOffset + 4 * side, m_Header.m_Health[side]);
        WriteI32(bytes, kRoundMemberCountOffset + 4 * side, m_Header.m_MemberCount[side]);
        WriteU32(bytes, kRoundSkillStockOffset + 4 * side, m_Header.m_SkillStock[side]);
        WriteF32(bytes, kRoundSkillPowerOffset + 4 * side, m_Header.m_SkillPower[side]);
        WriteF32(bytes, kRoundCcGaugeOffset + 4 * side, m_Header.m_CcGaugeRatio[side]);
    }
    return true;
}

std::optional<WatchFrameData> WatchFrameData::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchFrameData::Read", "read")) return std::nullopt;
    WatchFrameData data;
    data.m_Words = ReadWords(bytes);
    for (std::size_t side = 0; side < data.m_Flags.size(); ++side) {
        // Flags are single bytes, so side 1 starts 20 bytes after side 0, at 180. The cast gives
        // the signed type that iterator arithmetic expects.
        const auto at = static_cast<std::ptrdiff_t>(kFrameFlagsOffset + side * watch_game_data::kChunkFrames);
        std::copy_n(bytes.begin() + at, watch_game_data::kChunkFrames, data.m_Flags[side].begin());
    }
    data.m_StartFrame = ReadI32(bytes, kFrameStartOffset);
    data.m_Count = bytes[kFrameCountOffset];
    return data;
}

bool WatchFrameData::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchFrameData::Write", "written")) return false;
    WriteWords(bytes, m_Words);
    for (std::size_t side = 0; side < m_Flags.size(); ++side) {
        const auto at = static_cast<std::ptrdiff_t>(kFrameFlagsOffset + side * watch_game_data::kChunkFrames);
        std::copy(m_Flags[side].begin(), m_Flags[side].end(), bytes.begin() + at);
    }
    WriteI32(bytes, kFrameStartOffset, m_StartFrame);
    bytes[kFrameCountOffset] = m_Count;
    // Bytes 205 to 207 are cleared so that old buffer contents never travel with the message and
    // equal records give equal bytes.
    std::fill(bytes.begin() + kFrameCountOffset + 1, bytes.begin() + kSize, std::uint8_t{0});
    return true;
}

// Count and scene are handed on as received: a count above 20 is not refused here, so it must be
// bounded before it is used to index the words.
std::optional<WatchSelectSceneFrames> WatchSelectSceneFrames::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchSelectSceneFrames::Read", "read")) return std::nullopt;
    WatchSelectSceneFrames data;
    data.m_Words = ReadWords(bytes);
    data.m_StartFrame = ReadI32(bytes, kSceneStartOffset);
    data.m_Count = bytes[kSceneCountOffset];
    data.m_Scene = bytes[kSceneSceneOffset];
    return data;
}

bool WatchSelectSceneFrames::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchSelectSceneFrames::Write", "written")) return false;
    WriteWords(bytes, m_Words);
    WriteI32(bytes, kSceneStartOffset, m_StartFrame);
    bytes[kSceneCountOffset] = m_Count;
    bytes[kSceneSceneOffset] = m_Scene;
    // Clears the two filler bytes, 166 and 167, for the same reason as in the frame record.
    std::fill(bytes.begin() + kSceneSceneOffset + 1, bytes.begin() + kSize, std::uint8_t{0});
    return true;
}

std::optional<WatchCharaSelectAdvanceData> WatchCharaSelectAdvanceData::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchCharaSelectAdvanceData::Read", "read")) return std::nullopt;
    WatchCharaSelectAdvanceData data;
    for (std::size_t side = 0; side < data.m_Sides.size(); ++side) {
        // The length was checked above, so each side's block is there.
        data.m_Sides[side] = *SelectData::Read(bytes.subspan(side * SelectData::kSize, SelectData::kSize));
    }
    data.m_RandomSeed = ReadU32(bytes, kSeedOffset);
    return data;
}

bool WatchCharaSelectAdvanceData::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchCharaSelectAdvanceData::Write", "written")) return false;
    for (std::size_t side = 0; side < m_Sides.size(); ++side) {
        // Each block gets a span of exactly SelectData::kSize bytes, which is why the result is
        // not looked at. Side 1 starts at 3046 and ends where the seed begins.
        m_Sides[side].Write(bytes.subspan(side * SelectData::kSize, SelectData::kSize));
    }
    WriteU32(bytes, kSeedOffset, m_RandomSeed);
    return true;
}

// The record is three parallel arrays, not six structs: entry 4 (side 1, position 1) has its
// avatar id at 16, its colour variation at 40 and its alternative byte at 52.
std::optional<WatchOrderSelectAdvanceData> WatchOrderSelectAdvanceData::Read(std::span<const std::uint8_t> bytes)
{
    if (!HasRoom(bytes.size(), kSize, "WatchOrderSelectAdvanceData::Read", "read")) return std::nullopt;
    WatchOrderSelectAdvanceData data;
    for (std::size_t i = 0; i < data.m_AvatarIds.size(); ++i) {
        data.m_AvatarIds[i] = ReadI32(bytes, kOrderAvatarOffset + 4 * i);
        data.m_ColorVariations[i] = ReadI32(bytes, kOrderColorOffset + 4 * i);
        data.m_Alternative[i] = bytes[kOrderAlternativeOffset + i];
    }
    return data;
}

bool WatchOrderSelectAdvanceData::Write(std::span<std::uint8_t> bytes) const
{
    if (!HasRoom(bytes.size(), kSize, "WatchOrderSelectAdvanceData::Write", "written")) return false;
    for (std::size_t i = 0; i < m_AvatarIds.size(); ++i) {
        WriteI32(bytes, kOrderAvatarOffset + 4 * i, m_AvatarIds[i]);
        WriteI32(bytes, kOrderColorOffset + 4 * i, m_ColorVariations[i]);
        bytes[kOrderAlternativeOffset + i] = m_Alternative[i];
    }
    // The two filler bytes, 54 and 55, are set by hand because the loop ends at 53.
    bytes[kSize - 2] = 0;
    bytes[kSize - 1] = 0;
    return true;
}

} // namespace application
