#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include <lua5.1/lua.hpp>

#include "middleware/lua/ScriptLimits.h"

namespace middleware::uikit::kit_detail {

// A Lua error raised outside every protected call of a kit state: its
// panic handler throws this instead of letting Lua end the process, and the
// kit's entry points catch it.
class KitPanic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Lua state of the kit under the script limits that every script state
// shares (middleware::lua::ScriptLimits): its memory comes from the kit's
// allocator up to a limit, and an outermost call (a middleware::lua::
// ScriptRun on the state: a load, one handler, one path of the program) has
// the instruction budget and the wall-clock bound. In the kit a spent budget
// is a Lua error of that call, which the caller logs as any script error
// (kind 32 in a view, a bad movie at load); the state stays usable, so a
// movie's endless loop or runaway table cannot stall or exhaust the program.
//
// Memory is also kept per account: each block is charged to the account
// that was current when it was made (0, the kit's own, by default), and an
// account other than 0 may hold at most its own limit and may not take the
// state's last reserve, which stays for the kit's own work.
class KitLuaState {
public:
    explicit KitLuaState(std::size_t memoryLimit);
    ~KitLuaState();
    KitLuaState(const KitLuaState&) = delete;
    KitLuaState& operator=(const KitLuaState&) = delete;

    lua_State* Get() const noexcept { return m_State; }

    // A new account, and the one blocks made from now on are charged to;
    // SetAccount gives back the previous one.
    std::uint32_t NewAccount() noexcept { return ++m_LastAccount; }
    std::uint32_t SetAccount(std::uint32_t account) noexcept
    {
        const std::uint32_t previous = m_Account;
        m_Account = account;
        return previous;
    }
    void SetAccountLimits(std::size_t accountLimit, std::size_t kitReserve) noexcept
    {
        m_AccountLimit = accountLimit;
        m_KitReserve = kitReserve;
    }
    std::size_t GetAccountUse(std::uint32_t account) const
    {
        const auto found = m_AccountUse.find(account);
        return found == m_AccountUse.end() ? 0 : found->second;
    }

private:
    // The state's allocation behind its limit: a block carries its account
    // in a header, and an account other than 0 is refused past its own
    // limit or into the kit's reserve.
    static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) noexcept;
    static int Panic(lua_State* state);
    bool MayGrow(std::uint32_t account, std::size_t oldSize, std::size_t newSize) const;

    middleware::lua::ScriptLimits m_Limits;
    lua_State* m_State = nullptr;
    std::uint32_t m_Account = 0;
    std::uint32_t m_LastAccount = 0;
    std::size_t m_AccountLimit = 0;
    std::size_t m_KitReserve = 0;
    // Bytes held per account other than 0.
    std::unordered_map<std::uint32_t, std::size_t> m_AccountUse;
};

// Opens the base, string, table and math libraries without what reaches
// outside a movie: no load, loadfile, dofile, loadstring, require, module,
// getfenv, setfenv, newproxy (it could clone a clip's locked metatable),
// collectgarbage, gcinfo, print, math.randomseed or math.random; no
// coroutine, debug, io, os or package. The string library is the bounded one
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
