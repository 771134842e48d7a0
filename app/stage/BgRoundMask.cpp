/*
 * Turns a Lua list of round indices into a bit mask and tests battle rounds against it. List
 * entries count from 0 and battle rounds from 1, so entry 2 sets bit 2 (mask 4), which round 3
 * tests.
 */
#include "app/stage/BgRoundMask.h"

#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaArguments.h"

namespace application::bg_node_detail {

namespace {

constexpr std::int32_t kFirstRound = 1;
constexpr std::int32_t kLastRound = 5;

} // namespace

std::uint32_t ReadAppearanceRound(LuaStack& stack, int index)
{
    lua_State* state = stack.GetState();
    // The loop pushes keys and values, which would shift what a negative index refers to.
    const int table = stack.ToAbsoluteIndex(index);
    if (!lua_istable(state, table)) return kEveryRoundMask;
    const int length = static_cast<int>(lua_objlen(state, table));
    std::uint32_t mask = 0;
    for (int i = 1; i <= length; ++i) {
        lua_pushinteger(state, i);
        lua_gettable(state, table);
        // Checks the exact type, so a numeric string such as "2" is skipped rather than converted.
        if (lua_type(state, -1) == LUA_TNUMBER) {
            // Masked to the low five bits: a negative or large entry must not
            // become a shift by a count outside 0..31.
            const std::int32_t k = LuaArguments::LenientInteger(stack, -1);
            mask |= 1u << (static_cast<std::uint32_t>(k) & 31u);
        }
        lua_pop(state, 1);
    }
    return mask != 0 ? mask : kEveryRoundMask;
}

bool IsRoundVisible(std::uint32_t mask, std::int32_t round) noexcept
{
    if (mask == 0) return true;
    if (round < kFirstRound) round = kFirstRound;
    if (round > kLastRound) round = kLastRound;
    // With mask 5 (bits 0 and 2), round 3 shifts by 2 and is shown; round 9 is clamped to 5,
    // shifts by 4 and is hidden.
    return (mask >> static_cast<std::uint32_t>(round - 1) & 1u) != 0;
}

bool IsRoundVisible(std::uint32_t mask) noexcept { return IsRoundVisible(mask, BattleProfile::GetInstance().m_Round); }

} // namespace application::bg_node_detail
