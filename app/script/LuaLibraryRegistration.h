#pragma once

#include <vector>

#include "app/script/LuaState.h"

namespace application {

// A native function that returns nothing and does nothing. Names that the
// scripts call but that have nothing to do on this platform are bound to it.
int LuaDoNothing(LuaStack& stack);

// A library description being built: {name, function} pairs in order. A
// later pair with the same name overwrites an earlier one when registered.
using LuaLibraryEntries = std::vector<LuaFunctionEntry>;

// Registers the pairs as the global table `name` (LuaState::Register) and
// pops the table, so the stack is as it was.
void RegisterLuaLibrary(LuaState& state, const char* name, LuaLibraryEntries entries);

} // namespace application
