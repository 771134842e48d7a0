/*
 * Turns slots of the Lua stack into plain C++ values, keeping no state of its own. Integer reads
 * narrow the Lua double to float and then pass through TruncateToInteger. Bounded reads go through
 * FiniteNumber, which rejects non-finite values before it clamps, and the Opt forms answer absent
 * or nil before any check runs. The lenient reads substitute zero or empty text for a wrong type
 * instead of raising.
 */
#include "app/script/LuaArguments.h"

#include <algorithm>
#include <cmath>

#include "app/script/LuaNumber.h"

namespace application {

std::int32_t LuaArguments::TruncateToInteger(float value) noexcept
{
    return LuaNumberToInt32(static_cast<double>(value));
}

std::int32_t LuaArguments::OptInteger(LuaStack& stack, int index, std::int32_t defaultValue)
{
    if (lua_isnoneornil(stack.GetState(), index)) return defaultValue;
    // Narrowing comes before truncation and can change the result: 16777217 becomes 16777216, and
    // 0.99999999 rounds up to 1.0 and so reads as 1.
    return TruncateToInteger(static_cast<float>(luaL_checknumber(stack.GetState(), index)));
}

std::int32_t LuaArguments::StrictInteger(LuaStack& stack, int index)
{
    return TruncateToInteger(static_cast<float>(luaL_checknumber(stack.GetState(), index)));
}

float LuaArguments::OptNumber(LuaStack& stack, int index, float defaultValue)
{
    if (lua_isnoneornil(stack.GetState(), index)) return defaultValue;
    return static_cast<float>(luaL_checknumber(stack.GetState(), index));
}

double LuaArguments::FiniteNumber(LuaStack& stack, int index, double low, double high)
{
    const double value = luaL_checknumber(stack.GetState(), index);
    // luaL_argerror does not return, so the clamp sees finite values only. Without this check an
    // infinity would silently become a bound, and NaN would pass through std::clamp unchanged.
    // Callers must keep low <= high, which std::clamp requires.
    if (!std::isfinite(value)) luaL_argerror(stack.GetState(), index, "finite number expected");
    return std::clamp(value, low, high);
}

double LuaArguments::OptFiniteNumber(LuaStack& stack, int index, double defaultValue, double low, double high)
{
    if (lua_isnoneornil(stack.GetState(), index)) return defaultValue;
    return FiniteNumber(stack, index, low, high);
}

float LuaArguments::OptStoredFloat(LuaStack& stack, int index, float defaultValue)
{
    // The limit 1.0e9 is exactly representable as a float, so narrowing after the clamp cannot
    // step past it.
    return static_cast<float>(OptFiniteNumber(stack, index, defaultValue, -kLargestStoredFloat, kLargestStoredFloat));
}

bool LuaArguments::ToStoredFloat(double value, float& stored) noexcept
{
    // On failure stored keeps its previous value.
    if (!std::isfinite(value)) return false;
    // Clamped while still a double, because a value such as 1e300 does not fit in a float.
    stored = static_cast<float>(std::clamp(value, -kLargestStoredFloat, kLargestStoredFloat));
    return true;
}

std::int32_t LuaArguments::FiniteInteger(LuaStack& stack, int index, std::int32_t low, std::int32_t high)
{
    const double value = FiniteNumber(stack, index, static_cast<double>(low), static_cast<double>(high));
    // Rounding to float may step just past the range (2^31 - 1 becomes 2^31).
    return std::clamp(TruncateToInteger(static_cast<float>(value)), low, high);
}

std::int32_t LuaArguments::OptFiniteInteger(LuaStack& stack, int index, std::int32_t defaultValue, std::int32_t low,
                                            std::int32_t high)
{
    if (lua_isnoneornil(stack.GetState(), index)) return defaultValue;
    return FiniteInteger(stack, index, low, high);
}

double LuaArguments::LenientFiniteNumber(LuaStack& stack, int index, double low, double high)
{
    // Zero is clamped too, so a range of 5 to 10 gives 5 for a table or nil. Numeric strings pass
    // lua_isnumber and go on to the finite check.
    if (!lua_isnumber(stack.GetState(), index)) return std::clamp(0.0, low, high);
    return FiniteNumber(stack, index, low, high);
}

float LuaArguments::LenientFiniteFloat(LuaStack& stack, int index)
{
    return static_cast<float>(LenientFiniteNumber(stack, index, -kLargestStoredFloat, kLargestStoredFloat));
}

float LuaArguments::LenientNumber(LuaStack& stack, int index) noexcept
{
    // lua_tonumber converts numeric strings and answers 0 for the rest.
    return LuaNumberToFloat(lua_tonumber(stack.GetState(), index));
}

std::int32_t LuaArguments::LenientInteger(LuaStack& stack, int index) noexcept
{
    return TruncateToInteger(LenientNumber(stack, index));
}

bool LuaArguments::Flag(LuaStack& stack, int index) noexcept { return lua_toboolean(stack.GetState(), index) != 0; }

const char* LuaArguments::String(LuaStack& stack, int index) { return luaL_checkstring(stack.GetState(), index); }

std::string_view LuaArguments::LenientText(LuaStack& stack, int index) noexcept
{
    // The empty text points at a literal, so that callers may hand its data
    // to functions that refuse a null pointer.
    static constexpr std::string_view kEmpty("");
    lua_State* state = stack.GetState();
    const int type = lua_type(state, index);
    // The type is tested first because lua_tolstring rewrites a number's slot as a string; other
    // types are left untouched.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return kEmpty;
    std::size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    return text == nullptr ? kEmpty : std::string_view(text, length);
}

int LuaArguments::Option(LuaStack& stack, int index, const char* defaultName, const char* const list[])
{
    return luaL_checkoption(stack.GetState(), index, defaultName, list);
}

void LuaArguments::SetCount(LuaStack& stack, int count) noexcept { lua_settop(stack.GetState(), count); }

int LuaArguments::GetSetFlag(LuaStack& stack, bool& stored)
{
    // Counts arguments rather than testing for nil, so an explicit nil stores false, while a call
    // without arguments only reads the flag.
    if (lua_gettop(stack.GetState()) >= 1) {
        SetCount(stack, 1);
        stored = Flag(stack, 1);
    }
    lua_pushboolean(stack.GetState(), stored);
    return 1;
}

} // namespace application
