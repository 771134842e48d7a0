#pragma once

#include <cstddef>
#include <cstdint>

#include <lua5.1/lua.hpp>

namespace middleware::uikit::kit_detail {

// A Lua state of the kit: its memory comes from the kit's allocator up to a
// limit, and a protected call that runs too many instructions fails, so a
// movie's endless loop or runaway table cannot stall or exhaust the program.
class KitLuaState {
public:
    KitLuaState(std::size_t memoryLimit, std::uint64_t instructionBudget);
    ~KitLuaState();
    KitLuaState(const KitLuaState&) = delete;
    KitLuaState& operator=(const KitLuaState&) = delete;

    lua_State* Get() const noexcept { return m_State; }
    // Gives the next protected call its full instruction budget.
    void ResetBudget() noexcept { m_Used = 0; }

private:
    static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize);
    static void CountHook(lua_State* state, lua_Debug* debug);

    std::size_t m_MemoryLimit;
    std::size_t m_MemoryUsed = 0;
    std::uint64_t m_Budget;
    std::uint64_t m_Used = 0;
    lua_State* m_State = nullptr;
};

// Opens the base, string, table and math libraries without what reaches
// outside a movie: no load, loadfile, dofile, loadstring, require, module,
// getfenv, setfenv, newproxy (it could clone a clip's locked metatable),
// collectgarbage, gcinfo, print, math.randomseed or math.random; no debug,
// io, os or package. The string metatable is locked.
void OpenSafeLibraries(lua_State* state);

// Pushes a fresh environment table holding the safe globals, with copies of
// the string, table and math tables, so that one movie instance's changes to
// them reach no other.
void PushSafeEnvironment(lua_State* state);

// A chunk that starts with Lua's precompiled signature.
bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept;

} // namespace middleware::uikit::kit_detail
