#pragma once

#include <cstdint>

#include <lua5.1/lua.hpp>

namespace application {

// How the UI's native functions read and hand back numbers. An argument
// read "as a number" is a number or a string that Lua converts to one,
// anything else 0, truncated toward zero; a value beyond the 32-bit range
// counts as 0, as NaN does. Results are pushed at `float` width, the width
// of the movies' numbers.
inline std::int32_t LuaArgumentToInt32(lua_State* state, int index) noexcept
{
    const double value = static_cast<double>(lua_tonumber(state, index));
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(value);
}

inline void PushFloatNumber(lua_State* state, double value)
{
    lua_pushnumber(state, static_cast<double>(static_cast<float>(value)));
}

} // namespace application
