#pragma once

#include "app/script/LuaStack.h"

namespace application {

// One result of a native function, pushed and counted: `return
// PushBoolean(stack, ready);`. Numbers are Lua's doubles, which hold every
// 32-bit integer and every size the libraries answer exactly.
inline int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value);
    return 1;
}

inline int PushNumber(LuaStack& stack, double value)
{
    lua_pushnumber(stack.GetState(), value);
    return 1;
}

} // namespace application
