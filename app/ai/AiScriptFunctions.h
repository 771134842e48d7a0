#pragma once

#include <lua5.1/lua.hpp>

namespace application {

// The 50 native functions of the AI environment's table `ai`, in their
// registration order, as a list for luaL_register (ended by a null entry).
// They are plain Lua C functions; each turns a C++ exception into a Lua
// error. Own means the side of the ScriptAI being resumed (side 0 outside a
// resume); a who argument picks own (even, nil or absent) or the opponent
// (odd). Readings are those of the moment of the call. Game thread only.
const luaL_Reg* GetAiScriptFunctions() noexcept;

// The name of an animation object's action category ("normal", "attack",
// "guard", "skill", "stun", "dash", "gacha", "unknown"); null for any other
// category.
const char* GetActionCategoryName(int category) noexcept;

} // namespace application
