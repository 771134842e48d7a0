#pragma once

#include <cstddef>
#include <cstdint>

#include <lua5.1/lua.hpp>

#include "middleware/lua/ScriptLimits.h"

namespace middleware::uikit::kit_detail {

// A Lua state of the kit under the script limits that every script state
// shares (middleware::lua::ScriptLimits): its memory comes from the kit's
// allocator up to a limit, and an outermost call (a middleware::lua::
// ScriptRun on the state: a load, one handler, one path of the program) has
// the instruction budget and the wall-clock bound. In the kit a spent budget
// is a Lua error of that call, which the caller logs as any script error
// (kind 32 in a view, a bad movie at load); the state stays usable, so a
// movie's endless loop or runaway table cannot stall or exhaust the program.
class KitLuaState {
public:
    explicit KitLuaState(std::size_t memoryLimit);
    ~KitLuaState();
    KitLuaState(const KitLuaState&) = delete;
    KitLuaState& operator=(const KitLuaState&) = delete;

    lua_State* Get() const noexcept { return m_State; }

private:
    middleware::lua::ScriptLimits m_Limits;
    lua_State* m_State = nullptr;
};

// Opens the base, string, table and math libraries without what reaches
// outside a movie: no load, loadfile, dofile, loadstring, require, module,
// getfenv, setfenv, newproxy (it could clone a clip's locked metatable),
// collectgarbage, gcinfo, print, math.randomseed or math.random; no debug,
// io, os or package. The string library is the bounded one
// (middleware::lua::InstallBoundedStringLibrary), also as the strings'
// methods; the string metatable is locked.
void OpenSafeLibraries(lua_State* state);

// Pushes a fresh environment table holding the safe globals, with copies of
// the string, table and math tables, so that one movie instance's changes to
// them reach no other.
void PushSafeEnvironment(lua_State* state);

// A chunk that starts with Lua's precompiled signature.
bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept;

} // namespace middleware::uikit::kit_detail
