/*
 * Keeps the scene subsystem's metatables in a table of its own inside the Lua registry and matches
 * userdata against them. Lookups fetch that table through PushTable, let the typed-userdata helper
 * work on it by stack index, and then take it off again so that only the result stays.
 */
#include "app/scene/SceneLuaRegistry.h"

#include "app/script/LuaTypedUserdata.h"

namespace application {

void SceneLuaRegistry::PushTable(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kTableName);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    lua_newtable(state);
    // lua_setfield pops the value it stores, so a second reference is pushed and the first stays
    // for the caller.
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_REGISTRYINDEX, kTableName);
}

void SceneLuaRegistry::PushMetatable(lua_State* state, const char* typeName, lua_CFunction gc)
{
    PushTable(state);
    LuaTypedUserdata::PushMetatable(state, -1, typeName, gc);
    lua_remove(state, -2);
}

void* SceneLuaRegistry::NewUserdata(lua_State* state, std::size_t size, const char* typeName, lua_CFunction gc)
{
    PushTable(state);
    void* block = LuaTypedUserdata::NewUserdata(state, -1, typeName, size, gc);
    lua_remove(state, -2);
    return block;
}

void* SceneLuaRegistry::TestUserdata(lua_State* state, int index, const char* typeName)
{
    // Made absolute before PushTable grows the stack; a relative -1 would then mean the registry
    // table.
    const int value = LuaStack(state).ToAbsoluteIndex(index);
    if (!lua_touserdata(state, value)) return nullptr;
    PushTable(state);
    void* payload = LuaStack(state).TestUserdata(value, typeName, -1);
    lua_pop(state, 1);
    return payload;
}

void* SceneLuaRegistry::TestFullUserdata(lua_State* state, int index, const char* typeName)
{
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    return TestUserdata(state, index, typeName);
}

void SceneLuaRegistry::LockMetatable(lua_State* state, int index) { LuaTypedUserdata::Lock(state, index); }

void* SceneLuaRegistry::CheckUserdata(lua_State* state, int index, const char* typeName)
{
    void* payload = TestUserdata(state, index, typeName);
    // luaL_typerror does not return, so the payload returned below is never null.
    if (!payload) luaL_typerror(state, LuaStack(state).ToAbsoluteIndex(index), typeName);
    return payload;
}

} // namespace application
