#pragma once

#include <lua5.1/lua.hpp>

namespace middleware::lua {

// Gives the metatable on the top of the stack a __gc that calls finalizer
// (with the userdata at index 1) only for a full userdata whose metatable is
// this very table. Lua calls __gc only for userdata it collects, but the
// handler is an ordinary function value too, which a script could reach; so
// no finalizer ever reads a block of another layout. The typed handles of
// the program and of the UI kit share this rule.
void SetCheckedCollector(lua_State* state, lua_CFunction finalizer);

} // namespace middleware::lua
