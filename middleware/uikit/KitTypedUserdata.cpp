/*
 * Types userdata by the identity of its metatable, which NewMetatable registers and Test compares
 * raw, so no metamethod runs.
 */
#include "middleware/uikit/KitTypedUserdata.h"

#include "middleware/lua/CheckedCollector.h"

namespace middleware::uikit::kit_detail {

void KitTypedUserdata::NewMetatable(lua_State* state, const char* typeName, const char* publicName,
                                    lua_CFunction finalizer)
{
    if (!luaL_newmetatable(state, typeName)) return;
    lua_pushstring(state, publicName);
    lua_setfield(state, -2, "__metatable");
    if (finalizer) middleware::lua::SetCheckedCollector(state, finalizer);
}

void* KitTypedUserdata::Test(lua_State* state, int index, const char* typeName)
{
    // lua_getmetatable pushes nothing when it fails, so this return leaves the stack balanced.
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index)) return nullptr;
    luaL_getmetatable(state, typeName);
    const bool ownType = lua_rawequal(state, -1, -2) != 0;
    // Popping both tables first keeps a negative index naming the same value.
    lua_pop(state, 2);
    return ownType ? lua_touserdata(state, index) : nullptr;
}

} // namespace middleware::uikit::kit_detail
