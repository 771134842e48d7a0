#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/replay/KeyOperation.h"

namespace application {

// The current replay record as the battle fills and reads it: per side the
// three team entries, the round time, and the key area of recorded frames.
// The record file itself (its reader and writer) is not part of this.
class ReplayRecord {
public:
    static constexpr int kRoundCount = 5;
    static constexpr int kSideCount = 2;
    static constexpr int kTeamSize = 3;
    static constexpr int kCustomColorValueCount = 24;
    // Frames a side can record in one round.
    static constexpr int kFramesPerSide = 9120;
    // Entries per round: both sides' frames and 5 entries that no frame
    // addresses, kept so that the area keeps its stored layout.
    static constexpr int kRoundStride = 18245;
    static constexpr int kKeyAreaSize = kRoundCount * kRoundStride;
    static_assert(kRoundStride == kSideCount * kFramesPerSide + 5);

    // One team member as recorded.
    struct TeamEntry {
        std::int32_t m_AvatarID = -1;
        std::int32_t m_ColorVariation = 0;
        std::array<std::int32_t, kCustomColorValueCount> m_CustomColors{};
        std::uint8_t m_FlgAlternativeColor = 0;

        bool operator==(const TeamEntry&) const = default;
    };
    using Team = std::array<TeamEntry, kTeamSize>;

    ReplayRecord() : m_KeyArea(kKeyAreaSize) {}

    // The key-area entry of round (0 to 4), side (0 or 1) and frame (0 to
    // 9,119): round x 18,245 + side x 9,120 + frame; -1 outside those ranges.
    static int GetKeyIndex(int round, int side, int frame) noexcept;

    // Reads or writes the entry of a frame; false, changing nothing, for an
    // index outside the area.
    bool ReadKeyOperation(int round, int side, int frame, KeyOperation& operation) const noexcept;
    bool WriteKeyOperation(int round, int side, int frame, const KeyOperation& operation) noexcept;
    // Zeroes both sides' frames of a round (0 to 4); false outside.
    bool ClearRoundKeys(int round) noexcept;

    // The whole area, entry by entry, for the record file.
    const std::vector<KeyOperation>& GetKeyArea() const noexcept { return m_KeyArea; }

    Team& GetTeam(int side) noexcept { return m_Teams[static_cast<std::size_t>(side & 1)]; }
    const Team& GetTeam(int side) const noexcept { return m_Teams[static_cast<std::size_t>(side & 1)]; }

    std::int32_t GetRoundTime() const noexcept { return m_RoundTime; }
    void SetRoundTime(std::int32_t seconds) noexcept { m_RoundTime = seconds; }

private:
    std::array<Team, kSideCount> m_Teams{};
    std::int32_t m_RoundTime = 0;
    std::vector<KeyOperation> m_KeyArea;
};

} // namespace application
