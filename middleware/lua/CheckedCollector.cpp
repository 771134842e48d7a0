/*
 * Binds the metatable and the finalizer into one C closure, so the check at collection time
 * compares table identity, not a type name.
 */
#include "middleware/lua/CheckedCollector.h"

namespace middleware::lua {

namespace {

// Upvalue 1 is the type's metatable, upvalue 2 the finalizer.
int CollectChecked(lua_State* state)
{
    if (lua_type(state, 1) != LUA_TUSERDATA || !lua_getmetatable(state, 1)) return 0;
    const bool ownType = lua_rawequal(state, -1, lua_upvalueindex(1)) != 0;
    lua_pop(state, 1);
    if (!ownType) return 0;
    auto finalizer = reinterpret_cast<lua_CFunction>(lua_touserdata(state, lua_upvalueindex(2)));
    // Extra arguments of a direct call are dropped; the finalizer finds the userdata alone on its
    // stack.
    lua_settop(state, 1);
    finalizer(state);
    return 0;
}

} // namespace

void SetCheckedCollector(lua_State* state, lua_CFunction finalizer)
{
    // The closure consumes this copy, so the metatable itself stays on the stack.
    lua_pushvalue(state, -1);
    lua_pushlightuserdata(state, reinterpret_cast<void*>(finalizer));
    lua_pushcclosure(state, &CollectChecked, 2);
    lua_setfield(state, -2, "__gc");
}

} // namespace middleware::lua
