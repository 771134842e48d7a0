#pragma once

#include <array>
#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayRecord.h"

namespace application {

// What a rematch is rebuilt from, kept at the end of every game: the stage
// and both teams as the game's replay record holds them, and from the
// battle profile each side's team order and the selection numbers of its
// entries. Both players keep the same data from the same game, so a rematch
// rebuilds equal teams on both machines.
struct OnlineRematchData {
    static constexpr int kSideCount = ReplayRecord::kSideCount;
    static constexpr int kTeamSize = ReplayRecord::kTeamSize;
    // An order position or selection number that was not kept.
    static constexpr std::int32_t kNone = -1;

    using SideValues = std::array<std::int32_t, kTeamSize>;

    OnlineRematchData() { Clear(); }
    void Clear()
    {
        m_StageId = {};
        for (ReplayRecord::Team& team : m_Teams) team.fill(ReplayRecord::TeamEntry{});
        for (SideValues& order : m_Orders) order.fill(kNone);
        for (SideValues& numbers : m_SelectedNos) numbers.fill(kNone);
    }

    OnlineStageId m_StageId{};
    // Side 0 members 0 to 2, then side 1 (avatar id -1: an empty place).
    std::array<ReplayRecord::Team, kSideCount> m_Teams{};
    // The avatar ids of each side's team in the order it played.
    std::array<SideValues, kSideCount> m_Orders{};
    // The 15-bit selection number of each side's entries 0 to 2.
    std::array<SideValues, kSideCount> m_SelectedNos{};
};

} // namespace application
