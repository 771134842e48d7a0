#include "middleware/uikit/KitTypedUserdata.h"

namespace middleware::uikit::kit_detail {

namespace {

// The __gc of every typed handle: upvalue 1 is the type's metatable, upvalue
// 2 the finalizer. Lua calls __gc only for userdata it collects, but the
// handler is an ordinary function value too, so it checks what it was
// handed before the finalizer touches a block.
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

void KitTypedUserdata::NewMetatable(lua_State* state, const char* typeName, const char* publicName,
                                    lua_CFunction finalizer)
{
    if (!luaL_newmetatable(state, typeName)) return;
    lua_pushstring(state, publicName);
    lua_setfield(state, -2, "__metatable");
    if (finalizer) {
        lua_pushvalue(state, -1);
        lua_pushlightuserdata(state, reinterpret_cast<void*>(finalizer));
        lua_pushcclosure(state, &CollectChecked, 2);
        lua_setfield(state, -2, "__gc");
    }
}

void* KitTypedUserdata::Test(lua_State* state, int index, const char* typeName)
{
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index)) return nullptr;
    luaL_getmetatable(state, typeName);
    const bool ownType = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return ownType ? lua_touserdata(state, index) : nullptr;
}

} // namespace middleware::uikit::kit_detail
