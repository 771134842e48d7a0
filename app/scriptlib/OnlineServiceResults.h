#pragma once

#include <cstdint>
#include <string_view>

#include "app/script/LuaStack.h"

// How the `Online` table's session, offer, ranking, record and message
// functions hand their results to the script: one value each, numbers as the
// exact doubles of their integers (an unsigned value keeps its unsigned
// magnitude), texts copied.
namespace application::online_service_results {

inline int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value ? 1 : 0);
    return 1;
}

inline int PushInteger(LuaStack& stack, std::int64_t value)
{
    lua_pushnumber(stack.GetState(), static_cast<lua_Number>(value));
    return 1;
}

inline int PushText(LuaStack& stack, std::string_view text)
{
    lua_pushlstring(stack.GetState(), text.data(), text.size());
    return 1;
}

} // namespace application::online_service_results
