/*
 * Reads script arguments and pushes results in single precision. Integer goes through Number, and
 * Side, StrictSide and IntegerInRange go through Integer, so they test a value already rounded to
 * float and truncated.
 */
#include "app/battle/lua/BattleLuaArguments.h"

#include <cstdio>
#include <limits>

namespace application {

std::int32_t BattleLuaArguments::Integer(LuaStack& stack, int index)
{
    // Rounding to float comes first, so 16,777,217 is read as 16,777,216.
    return LuaArguments::TruncateToInteger(Number(stack, index));
}

std::int32_t BattleLuaArguments::OptIntegerNegativesMinusOne(LuaStack& stack, int index, std::int32_t defaultValue)
{
    const std::int32_t value = LuaArguments::OptInteger(stack, index, defaultValue);
    return value < 0 ? -1 : value;
}

float BattleLuaArguments::Number(LuaStack& stack, int index)
{
    return static_cast<float>(luaL_checknumber(stack.GetState(), index));
}

float BattleLuaArguments::FiniteFloat(LuaStack& stack, int index)
{
    // These limits keep the narrowing cast in range: 1e300 is brought down to the largest float
    // before it is converted.
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(LuaArguments::FiniteNumber(stack, index, -kLargest, kLargest));
}

int BattleLuaArguments::Side(LuaStack& stack, int index) { return Integer(stack, index) & 1; }

int BattleLuaArguments::StrictSide(LuaStack& stack, int index)
{
    const std::int32_t side = Integer(stack, index);
    // luaL_argerror does not return, so the line below sees only 0 or 1. Truncation has already
    // happened: 1.9 passes as side 1.
    if (side != 0 && side != 1) luaL_argerror(stack.GetState(), index, "side must be 0 or 1");
    return side;
}

int BattleLuaArguments::OptStrictSide(LuaStack& stack, int index, int defaultSide)
{
    if (lua_isnoneornil(stack.GetState(), index)) return defaultSide;
    return StrictSide(stack, index);
}

bool BattleLuaArguments::IsPresent(LuaStack& stack, int index) noexcept
{
    return lua_gettop(stack.GetState()) >= index;
}

std::int32_t BattleLuaArguments::IntegerInRange(LuaStack& stack, int index, std::int32_t low, std::int32_t high)
{
    const std::int32_t value = Integer(stack, index);
    if (value < low || value > high) {
        char detail[48];
        // The longest text, with two eleven-character numbers, takes 35 characters and the
        // terminator, so it fits the buffer.
        std::snprintf(detail, sizeof detail, "%d to %d expected", low, high);
        luaL_argerror(stack.GetState(), index, detail);
    }
    return value;
}

void BattleLuaArguments::PushNumber(LuaStack& stack, std::int32_t value) noexcept
{
    PushNumber(stack, static_cast<float>(value));
}

void BattleLuaArguments::PushNumber(LuaStack& stack, float value) noexcept
{
    lua_pushnumber(stack.GetState(), static_cast<double>(value));
}

} // namespace application
