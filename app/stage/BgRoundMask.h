#pragma once

#include <cstdint>

#include "app/script/LuaStack.h"

namespace application::bg_node_detail {

// The rounds a stage node or panel image is shown in, as a 32-bit mask whose
// bit r - 1 stands for round r of the battle (round indices in the
// configuration count from 0).

// The mask every node starts from and a missing or useless APPEARANCE_ROUND
// gives.
inline constexpr std::uint32_t kEveryRoundMask = 0xFFFFu;

// Reads an APPEARANCE_ROUND value: for a table of length n >= 1, each entry
// t[1..n] that is a number k (truncated toward zero) sets bit k & 31; other
// entries are skipped. A mask that ends up 0, a value that is not a table and
// an empty table give kEveryRoundMask. Raises no error.
std::uint32_t ReadAppearanceRound(LuaStack& stack, int index);

// Whether a node with this mask is shown in round `round` (taken as 1 below
// 1 and as 5 above 5): mask 0 shows in every round, otherwise bit round - 1
// decides.
bool IsRoundVisible(std::uint32_t mask, std::int32_t round) noexcept;
// The same for the battle's current round.
bool IsRoundVisible(std::uint32_t mask) noexcept;

} // namespace application::bg_node_detail
