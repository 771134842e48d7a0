#include "app/scene/SceneLuaRegistry.h"

#include <cstring>

namespace application {

void SceneLuaRegistry::PushTable(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kTableName);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_REGISTRYINDEX, kTableName);
}

void SceneLuaRegistry::PushMetatable(lua_State* state, const char* typeName, lua_CFunction gc)
{
    PushTable(state);
    lua_getfield(state, -1, typeName);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        // Scripts see "locked" instead of the metatable, so they can neither
        // reach its __gc handler nor replace it.
        lua_pushstring(state, kLockedMetatable);
        lua_setfield(state, -2, "__metatable");
        if (gc) {
            lua_pushcfunction(state, gc);
            lua_setfield(state, -2, "__gc");
        }
        lua_pushvalue(state, -1);
        lua_setfield(state, -3, typeName);
    }
    lua_remove(state, -2);
}

void* SceneLuaRegistry::NewUserdata(lua_State* state, std::size_t size, const char* typeName, lua_CFunction gc)
{
    void* block = lua_newuserdata(state, size);
    std::memset(block, 0, size);
    PushMetatable(state, typeName, gc);
    lua_setmetatable(state, -2);
    return block;
}

void* SceneLuaRegistry::TestUserdata(lua_State* state, int index, const char* typeName)
{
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

void SceneLuaRegistry::LockMetatable(lua_State* state, int index)
{
    const int metatable = LuaStack(state).ToAbsoluteIndex(index);
    lua_pushstring(state, kLockedMetatable);
    lua_setfield(state, metatable, "__metatable");
}

void* SceneLuaRegistry::CheckUserdata(lua_State* state, int index, const char* typeName)
{
    void* payload = TestUserdata(state, index, typeName);
    if (!payload) luaL_typerror(state, LuaStack(state).ToAbsoluteIndex(index), typeName);
    return payload;
}

} // namespace application
