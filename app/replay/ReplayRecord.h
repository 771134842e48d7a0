#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/replay/KeyOperation.h"

namespace application {

// The replay record: the match settings, both teams, a header per round and
// every frame's operation of both sides. It keeps its stored byte layout in
// every build: the record is a byte array, read and written field by field,
// little-endian, at the offsets below. A new record is all zero bytes.
//
//        0      4  stage id, 4 characters, no terminator
//        4      4  final round (int32): the last round whose header was captured
//        8      4  round time in seconds (int32)
//       12    648  members: side 0 members 0..2, then side 1 members 0..2
//      660 729800  rounds 0..4, kRoundBlockSize bytes each
//   730460    128  player names of side 0 and side 1, 64 bytes each, NUL-padded
//
// Member, 108 bytes: avatar id (int32, -1 none), colour variation (int32),
// 24 custom colour values (int32), alternative-colour flag (uint8), 3 zero.
// Round block: the 40-byte header (member counts int32 x 2, health int32 x
// 2, CC gauge ratio float x 2, skill power float x 2, skill stock uint32 x
// 2), then 9,120 key entries of side 0 and 9,120 of side 1, 8 bytes each.
class ReplayRecord {
public:
    static constexpr int kRoundCount = 5;
    static constexpr int kSideCount = 2;
    static constexpr int kTeamSize = 3;
    static constexpr int kCustomColorValueCount = 24;
    static constexpr int kFramesPerSide = 9120;
    static constexpr int kNameSize = 64;

    static constexpr std::size_t kStageIdOffset = 0;
    static constexpr std::size_t kStageIdSize = 4;
    static constexpr std::size_t kFinalRoundOffset = 4;
    static constexpr std::size_t kRoundTimeOffset = 8;
    static constexpr std::size_t kMembersOffset = 12;
    static constexpr std::size_t kMemberSize = 108;
    static constexpr std::size_t kMemberAvatarOffset = 0;
    static constexpr std::size_t kMemberColorOffset = 4;
    static constexpr std::size_t kMemberCustomColorsOffset = 8;
    static constexpr std::size_t kMemberAlternativeOffset = 104;
    static constexpr std::size_t kRoundsOffset = 660;
    static constexpr std::size_t kRoundHeaderSize = 40;
    static constexpr std::size_t kHeaderMemberCountOffset = 0;
    static constexpr std::size_t kHeaderHealthOffset = 8;
    static constexpr std::size_t kHeaderCcGaugeRatioOffset = 16;
    static constexpr std::size_t kHeaderSkillPowerOffset = 24;
    static constexpr std::size_t kHeaderSkillStockOffset = 32;
    static constexpr std::size_t kKeyEntrySize = KeyOperation::kStoredSize;
    static constexpr std::size_t kSideKeysSize = kFramesPerSide * kKeyEntrySize;
    static constexpr std::size_t kRoundKeysSize = kSideCount * kSideKeysSize;
    static constexpr std::size_t kRoundBlockSize = kRoundHeaderSize + kRoundKeysSize;
    static constexpr std::size_t kNamesOffset = kRoundsOffset + kRoundCount * kRoundBlockSize;
    static constexpr std::size_t kSize = kNamesOffset + kSideCount * kNameSize;

    static_assert(kMemberAlternativeOffset == kMemberCustomColorsOffset + 4 * kCustomColorValueCount);
    static_assert(kMemberSize == kMemberAlternativeOffset + 4);
    static_assert(kRoundsOffset == kMembersOffset + kSideCount * kTeamSize * kMemberSize);
    static_assert(kRoundHeaderSize == kHeaderSkillStockOffset + 8);
    static_assert(kSideKeysSize == 72960 && kRoundBlockSize == 145960);
    static_assert(kNamesOffset == 730460 && kSize == 730588);

    // One team member as recorded.
    struct TeamEntry {
        std::int32_t m_AvatarID = -1;
        std::int32_t m_ColorVariation = 0;
        std::array<std::int32_t, kCustomColorValueCount> m_CustomColors{};
        std::uint8_t m_FlgAlternativeColor = 0;

        bool operator==(const TeamEntry&) const = default;
    };
    using Team = std::array<TeamEntry, kTeamSize>;

    // A round's state at its start, per side.
    struct RoundHeader {
        std::array<std::int32_t, kSideCount> m_MemberCount{};
        std::array<std::int32_t, kSideCount> m_Health{};
        std::array<float, kSideCount> m_CcGaugeRatio{};
        std::array<float, kSideCount> m_SkillPower{};
        std::array<std::uint32_t, kSideCount> m_SkillStock{};

        bool operator==(const RoundHeader&) const = default;
    };

    ReplayRecord() : m_Bytes(kSize, 0) {}

    // The offset of the key entry of round (0 to 4), side (0 or 1) and frame
    // (0 to 9,119); -1 outside those ranges.
    static std::ptrdiff_t GetKeyEntryOffset(int round, int side, int frame) noexcept;
    static std::size_t GetRoundOffset(int round) noexcept
    {
        return kRoundsOffset + static_cast<std::size_t>(round) * kRoundBlockSize;
    }

    // Reads or writes the entry of a frame; false, changing nothing, outside
    // the ranges above.
    bool ReadKeyOperation(int round, int side, int frame, KeyOperation& operation) const noexcept;
    bool WriteKeyOperation(int round, int side, int frame, const KeyOperation& operation) noexcept;
    // Zeroes both sides' entries of a round (0 to 4); false outside.
    bool ClearRoundKeys(int round) noexcept;

    // The round header of round 0 to 4; false, changing nothing, outside.
    bool ReadRoundHeader(int round, RoundHeader& header) const noexcept;
    bool WriteRoundHeader(int round, const RoundHeader& header) noexcept;

    // Members 0 to 2 of side 0 or 1 (other sides use their lowest bit); a
    // member outside 0 to 2 reads as an empty entry and is not written.
    TeamEntry GetTeamEntry(int side, int member) const noexcept;
    void SetTeamEntry(int side, int member, const TeamEntry& entry) noexcept;
    Team GetTeam(int side) const noexcept;
    std::int32_t GetAvatarID(int side, int member) const noexcept;

    // A single match: member 0 of both sides holds a character and members
    // 1 and 2 of both sides are empty. Every other record is a team match.
    bool IsSingleMatch() const noexcept;

    std::array<char, kStageIdSize> GetStageId() const noexcept;
    // The first four characters, blanks after a shorter id.
    void SetStageId(std::string_view id) noexcept;
    std::int32_t GetFinalRound() const noexcept { return ReadInt32(kFinalRoundOffset); }
    void SetFinalRound(std::int32_t round) noexcept { WriteInt32(kFinalRoundOffset, round); }
    std::int32_t GetRoundTime() const noexcept { return ReadInt32(kRoundTimeOffset); }
    void SetRoundTime(std::int32_t seconds) noexcept { WriteInt32(kRoundTimeOffset, seconds); }

    // A name is read up to its first NUL within its 64 bytes, so one without
    // NUL has 64 characters; a longer name is cut to 64 bytes when set.
    std::string GetPlayerName(int side) const;
    void SetPlayerName(int side, std::string_view name) noexcept;

    const std::vector<std::uint8_t>& GetBytes() const noexcept { return m_Bytes; }
    // Copies the first kSize bytes of data over the record, or all of a
    // shorter data and zero after it.
    void AssignBytes(std::span<const std::uint8_t> data) noexcept;

    bool operator==(const ReplayRecord&) const = default;

private:
    std::int32_t ReadInt32(std::size_t offset) const noexcept { return static_cast<std::int32_t>(ReadUInt32(offset)); }
    std::uint32_t ReadUInt32(std::size_t offset) const noexcept;
    void WriteInt32(std::size_t offset, std::int32_t value) noexcept
    {
        WriteUInt32(offset, static_cast<std::uint32_t>(value));
    }
    void WriteUInt32(std::size_t offset, std::uint32_t value) noexcept;
    static std::size_t GetMemberOffset(int side, int member) noexcept;

    std::vector<std::uint8_t> m_Bytes;
};

} // namespace application
