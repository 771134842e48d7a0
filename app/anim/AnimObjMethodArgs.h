#pragma once

#include "app/script/LuaNumber.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHandle.h"
#include "app/script/LuaStack.h"

namespace application::anim_detail {

// The argument conventions of the objects' methods. Argument 1 is the
// object's handle; a handle whose object died reaches nothing, and such a
// call does nothing and answers -1 as a missing method does. Argument
// errors are Lua errors raised from the method (the scripts' cells run
// unprotected, so they end the program with the panic report).
class MethodArgs {
public:
    explicit MethodArgs(LuaStack& stack) : m_State(stack.GetState()), m_Object(AnimObjHandle::ToObject(m_State, 1)) {}

    lua_State* GetState() const noexcept { return m_State; }
    // The living object, or null.
    AnimObj* GetObject() const noexcept { return m_Object; }

    // n: an optional integer; absent or nil gives the default, anything
    // else must be a number (or numeric string); fractions are truncated.
    int OptInt(int index, int fallback) const
    {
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
    bool IsTruthy(int index) const { return lua_toboolean(m_State, index) != 0; }

    // The answer of a call on a dead handle.
    int Dead() const
    {
        lua_pushnumber(m_State, -1);
        return 1;
    }

private:
    lua_State* m_State;
    AnimObj* m_Object;
};

} // namespace application::anim_detail
