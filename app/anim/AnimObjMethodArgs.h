#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHandle.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaStack.h"

namespace application::anim_detail {

// The argument conventions of the objects' methods. Argument 1 is the
// object's handle; a handle whose object died reaches nothing, and such a
// call does nothing and answers -1 as a missing method does. Argument
// errors are Lua errors raised from the method (the scripts' cells run
// unprotected, so they end the program with the panic report).
class MethodArgs {
public:
    explicit MethodArgs(LuaStack& stack)
        : m_Stack(stack.GetState()), m_State(stack.GetState()), m_Object(AnimObjHandle::ToObject(m_State, 1))
    {
    }

    lua_State* GetState() const noexcept { return m_State; }
    // The living object, or null.
    AnimObj* GetObject() const noexcept { return m_Object; }

    // n: an optional integer; absent or nil gives the default, anything
    // else must be a number (or numeric string); fractions are truncated.
    int OptInt(int index, int fallback) const
    {
        // A number (the common case) is read once; a 0 that is no number
        // (nil, a string, ...) takes the checks.
        const double value = lua_tonumber(m_State, index);
        if (value != 0.0 || lua_type(m_State, index) == LUA_TNUMBER) return LuaNumberToInt32(value);
        if (IsAbsent(index)) return fallback;
        return LuaNumberToInt32(luaL_checknumber(m_State, index));
    }
    // n!: a required integer.
    int CheckInt(int index) const { return LuaNumberToInt32(luaL_checknumber(m_State, index)); }
    // v: a number read without checking; a non-number gives 0.
    double Value(int index) const { return lua_tonumber(m_State, index); }
    int ValueInt(int index) const { return LuaNumberToInt32(Value(index)); }
    // f: an optional float, 0 when absent.
    float OptFloat(int index) const { return static_cast<float>(luaL_optnumber(m_State, index, 0.0)); }
    bool IsAbsent(int index) const { return lua_isnoneornil(m_State, index); }

    // The same readers for numbers that end up in a position, a size, a
    // colour, a gauge or a frame count: NaN and the infinities raise the
    // argument error "finite number expected" before anything changes, and
    // finite values are clamped to what the target holds.
    static constexpr std::int32_t kIntLow = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int32_t kIntHigh = std::numeric_limits<std::int32_t>::max();
    static constexpr double kLargestFloat = LuaArguments::kLargestStoredFloat;
    int OptFiniteInt(int index, int fallback, std::int32_t low = kIntLow, std::int32_t high = kIntHigh) const
    {
        if (IsAbsent(index)) return fallback;
        return CheckFiniteInt(index, low, high);
    }
    int CheckFiniteInt(int index, std::int32_t low = kIntLow, std::int32_t high = kIntHigh) const
    {
        return LuaNumberToInt32(LuaArguments::FiniteNumber(m_Stack, index, low, high));
    }
    // v: a non-number still gives 0. A finite number (the common case) is
    // read and clamped at once; NaN and the infinities take the checks,
    // which raise the error.
    float FiniteValue(int index) const
    {
        const double value = lua_tonumber(m_State, index);
        if (std::isfinite(value)) return static_cast<float>(std::clamp(value, -kLargestFloat, kLargestFloat));
        return LuaArguments::LenientFiniteFloat(m_Stack, index);
    }
    int FiniteValueInt(int index) const
    {
        return LuaNumberToInt32(LuaArguments::LenientFiniteNumber(m_Stack, index, kIntLow, kIntHigh));
    }
    // f: 0 when absent, else within +-limit.
    float OptFiniteFloat(int index, double limit = kLargestFloat) const
    {
        // A finite number is read and clamped at once; a 0 that is no
        // number (nil, a string, ...) and the rest take the checks.
        const double value = lua_tonumber(m_State, index);
        if (std::isfinite(value) && (value != 0.0 || lua_type(m_State, index) == LUA_TNUMBER)) {
            return static_cast<float>(std::clamp(value, -limit, limit));
        }
        return static_cast<float>(LuaArguments::OptFiniteNumber(m_Stack, index, 0.0, -limit, limit));
    }
    bool IsTruthy(int index) const { return lua_toboolean(m_State, index) != 0; }

    // The answer of a call on a dead handle.
    int Dead() const
    {
        lua_pushnumber(m_State, -1);
        return 1;
    }

private:
    mutable LuaStack m_Stack;
    lua_State* m_State;
    AnimObj* m_Object;
};

} // namespace application::anim_detail
