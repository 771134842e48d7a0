#pragma once

#include <cstddef>

#include <lua5.1/lua.hpp>

namespace application::lua_integrate_detail {

// What a script may do to the program behind its back is cut down to what
// the game's scripts need, so that no script can break the type safety of
// native handles or read files outside the data folder:
// - of the debug library only traceback and getinfo stay (getregistry,
//   getmetatable, setmetatable, upvalues, locals, hooks and environments
//   would let a script swap the type tables of native handles);
// - load, loadstring, loadfile and dofile refuse precompiled chunks (their
//   bytecode is not checked by Lua and can corrupt memory); loadfile and
//   dofile read through the program's file opener, which refuses paths
//   outside the data folder, and load a file under its data path as chunk
//   name;
// - require finds only preloaded modules and Lua files of the data folder,
//   read the same way (package.loadlib and the C searchers are gone);
// - newproxy is gone: a proxy could share a native handle's metatable, and
//   its __gc would run with Lua's hooks off, beyond the script limits.
void InstallLuaSandbox(lua_State* state);

// Compiled Lua begins with the escape byte of Lua's signature.
bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept;

// The message of a refused precompiled chunk.
inline constexpr const char* kPrecompiledChunkRefusal = "precompiled chunks are refused";

} // namespace application::lua_integrate_detail
