/*
 * Creates one locked metatable per type name on first use, attaches it to new blocks, and
 * recognises those blocks again by it.
 */
#include "app/script/LuaTypedUserdata.h"

#include <cstring>

#include "app/script/LuaStack.h"
#include "middleware/lua/CheckedCollector.h"

namespace application {

bool LuaTypedUserdata::PushMetatable(lua_State* state, int homeIndex, const char* typeName, lua_CFunction finalizer)
{
    // Made absolute first, since the pushes below would shift a relative index such as -1 onto
    // another value.
    const int home = LuaStack(state).ToAbsoluteIndex(homeIndex);
    lua_getfield(state, home, typeName);
    if (lua_istable(state, -1)) return false;
    lua_pop(state, 1);
    lua_newtable(state);
    Lock(state, -1);
    if (finalizer) middleware::lua::SetCheckedCollector(state, finalizer);
    // lua_setfield pops the value it stores, so the copy goes into the home table and the original
    // stays on top for the caller.
    lua_pushvalue(state, -1);
    lua_setfield(state, home, typeName);
    return true;
}

void* LuaTypedUserdata::NewUserdata(lua_State* state, int homeIndex, const char* typeName, std::size_t size,
                                    lua_CFunction finalizer)
{
    const int home = LuaStack(state).ToAbsoluteIndex(homeIndex);
    void* block = lua_newuserdata(state, size);
    std::memset(block, 0, size);
    PushMetatable(state, home, typeName, finalizer);
    lua_setmetatable(state, -2);
    return block;
}

void* LuaTypedUserdata::TestFullUserdata(lua_State* state, int index, int homeIndex, const char* typeName)
{
    // Turns away light userdata before the metatable comparison, as they have no block of their
    // own.
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    return LuaStack(state).TestUserdata(index, typeName, homeIndex);
}

void LuaTypedUserdata::Lock(lua_State* state, int index)
{
    const int metatable = LuaStack(state).ToAbsoluteIndex(index);
    lua_pushstring(state, kLockedMetatable);
    lua_setfield(state, metatable, "__metatable");
}

} // namespace application
