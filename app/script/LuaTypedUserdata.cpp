#include "app/script/LuaTypedUserdata.h"

#include <cstring>

#include "app/script/LuaStack.h"

namespace application {

namespace {

// The __gc of every typed userdata: upvalue 1 is the type's metatable,
// upvalue 2 the finalizer. Lua calls __gc only for userdata it collects,
// but the handler is an ordinary function value too, so it checks what it
// was handed before the finalizer touches a block.
int CollectChecked(lua_State* state)
{
    if (lua_type(state, 1) != LUA_TUSERDATA || !lua_getmetatable(state, 1)) return 0;
    const bool ownType = lua_rawequal(state, -1, lua_upvalueindex(1)) != 0;
    lua_pop(state, 1);
    if (!ownType) return 0;
    auto finalizer = reinterpret_cast<lua_CFunction>(lua_touserdata(state, lua_upvalueindex(2)));
    lua_settop(state, 1);
    finalizer(state);
    return 0;
}

} // namespace

bool LuaTypedUserdata::PushMetatable(lua_State* state, int homeIndex, const char* typeName, lua_CFunction finalizer)
{
    const int home = LuaStack(state).ToAbsoluteIndex(homeIndex);
    lua_getfield(state, home, typeName);
    if (lua_istable(state, -1)) return false;
    lua_pop(state, 1);
    lua_newtable(state);
    Lock(state, -1);
    if (finalizer) {
        lua_pushvalue(state, -1);
        lua_pushlightuserdata(state, reinterpret_cast<void*>(finalizer));
        lua_pushcclosure(state, &CollectChecked, 2);
        lua_setfield(state, -2, "__gc");
    }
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
