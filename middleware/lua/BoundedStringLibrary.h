#pragma once

#include <cstddef>

#include <lua5.1/lua.hpp>

namespace middleware::lua {

// The largest string string.rep makes.
inline constexpr std::size_t kMaxRepSize = 1024 * 1024;
inline constexpr const char* kRepMessage = "string.rep result too large (more than 1048576 bytes)";

// Replaces find, match, gmatch (and its old name gfind), gsub and rep of the
// state's string library with bounded ones (PatternMatcher: the same results
// as Lua 5.1's, with the matcher's depth bounded and its steps charged to the
// script budget; rep refuses results above kMaxRepSize) and makes that table
// the strings' method table (the string metatable's __index), so that
// ("").find reaches the same functions from any environment. Call it after
// the string library is open and before anything copies it.
void InstallBoundedStringLibrary(lua_State* state);

} // namespace middleware::lua
