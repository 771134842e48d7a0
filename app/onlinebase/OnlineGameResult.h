#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "app/onlinebase/OnlinePlayAvatarPoint.h"

namespace application {

// One side's result of one online game: the result code, the points each
// character of the side earned (keyed by character ID, as the battle keeps
// them) and the side's three team characters (-1 for an empty place).
struct OnlineGameResult {
    static constexpr std::int32_t kResultNone = 0;
    static constexpr std::int32_t kResultWin = 1;
    static constexpr std::int32_t kResultLoss = 2;
    static constexpr std::int32_t kResultDraw = 3;
    static constexpr int kTeamSize = 3;
    // Character IDs that count; any other key or team entry counts for
    // nothing.
    static constexpr std::int32_t kFirstCharacter = 0;
    static constexpr std::int32_t kLastCharacter = 37;
    static constexpr int kCharacterCount = kLastCharacter + 1;

    using PointMap = std::map<std::int32_t, OnlinePlayAvatarPoint>;

    static constexpr bool IsCharacter(std::int64_t id) noexcept { return id >= kFirstCharacter && id <= kLastCharacter; }

    std::int32_t m_Result = kResultDraw;
    PointMap m_Points;
    std::array<std::int32_t, kTeamSize> m_TeamCharacters{-1, -1, -1};
};

// The two results of a game: the local side's first, then the peer's.
using OnlineGameResults = std::array<OnlineGameResult, 2>;

} // namespace application
