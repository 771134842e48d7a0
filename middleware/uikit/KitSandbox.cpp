/*
 * Creates Lua states whose memory is charged to accounts, and fills them with a reduced set of
 * libraries. Each block carries its account in a header, which Allocate reads to check and update
 * that account's use. OpenSafeLibraries must run on a state before PushSafeEnvironment, which
 * copies what it finds in the globals.
 */
#include "middleware/uikit/KitSandbox.h"

#include <cstddef>
#include <initializer_list>
#include <new>

#include "middleware/lua/BoundedStringLibrary.h"
#include "middleware/uikit/Allocator.h"

namespace middleware::uikit::kit_detail {

namespace {

constexpr const char* kSafeGlobals[] = {"assert", "error",    "ipairs",       "next",   "pairs",
                                        "pcall",  "rawequal", "rawget",       "rawset", "select",
                                        "tonumber", "tostring", "type",       "unpack", "xpcall",
                                        "getmetatable", "setmetatable", "_VERSION"};

constexpr const char* kCopiedLibraries[] = {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME};

// Lua 5.1 openers must be called through Lua rather than as plain C functions; their results are
// discarded.
void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Source must be an absolute index, since the pushes here would shift a relative one. Tables
// nested inside the source stay shared.
void ShallowCopyTable(lua_State* state, int source)
{
    lua_newtable(state);
    lua_pushnil(state);
    while (lua_next(state, source) != 0) {
        // The key is duplicated because rawset consumes one copy and lua_next needs the other to
        // continue.
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, -4);
    }
}

} // namespace

KitLuaState::KitLuaState(std::size_t memoryLimit) : m_Limits(memoryLimit, &Allocate, this)
{
    // Creating the state already calls Allocate on this object, so it waits until all members
    // exist.
    m_State = m_Limits.NewState();
    lua_atpanic(m_State, &Panic);
}

KitLuaState::~KitLuaState()
{
    // Closing frees the blocks through Allocate, which still needs the members.
    if (m_State) lua_close(m_State);
}

namespace {

// Every block starts with the account it is charged to; the header keeps the
// block's own alignment.
struct alignas(std::max_align_t) BlockHeader {
    std::uint32_t m_Account;
};

} // namespace

// The state's limit is checked by m_Limits before this, and its use counted
// after; here the accounts.
bool KitLuaState::MayGrow(std::uint32_t account, std::size_t oldSize, std::size_t newSize) const
{
    // Shrinking is granted even over the limit, because Lua assumes it cannot fail.
    if (newSize <= oldSize || account == 0) return true;
    const std::size_t total = m_Limits.GetMemoryUsed() - oldSize + newSize;
    return total + m_KitReserve <= m_Limits.GetMemoryLimit() &&
           GetAccountUse(account) - oldSize + newSize <= m_AccountLimit;
}

void* KitLuaState::Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) noexcept
{
    auto* owner = static_cast<KitLuaState*>(self);
    Allocator& allocator = GetAllocator();
    auto* header = block ? static_cast<BlockHeader*>(block) - 1 : nullptr;
    // A block stays with the account that made it, whichever is current when it is resized. The
    // value is copied here since the header is gone after Free.
    const std::uint32_t account = header ? header->m_Account : owner->m_Account;
    if (!block) oldSize = 0;
    try {
        if (newSize == 0) {
            allocator.Free(header);
            if (account != 0 && (owner->m_AccountUse[account] -= oldSize) == 0) owner->m_AccountUse.erase(account);
            return nullptr;
        }
        if (!owner->MayGrow(account, oldSize, newSize)) return nullptr;
        // The account's entry is made before the block changes, so that a
        // failure leaves the block as Lua knows it.
        std::size_t* use = account != 0 ? &owner->m_AccountUse[account] : nullptr;
        auto* grown = static_cast<BlockHeader*>(allocator.Realloc(header, sizeof(BlockHeader) + newSize));
        if (grown) {
            grown->m_Account = account;
            // Only Lua's own bytes count, not the header: a use of 500 becomes 560 when a block
            // grows from 40 to 100.
            if (use) *use = *use - oldSize + newSize;
        }
        // Removes the entry made above if the allocation failed and the account holds nothing.
        if (use && *use == 0) owner->m_AccountUse.erase(account);
        return grown ? grown + 1 : nullptr;
    } catch (...) {
        // No exception may cross Lua's frames; null makes Lua raise its own memory error.
        return nullptr;
    }
}

int KitLuaState::Panic(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    // The message is null when the error value is neither a string nor a number, such as a table.
    throw KitPanic(message ? message : "error outside a protected call");
}

void OpenSafeLibraries(lua_State* state)
{
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    middleware::lua::InstallBoundedStringLibrary(state);
    // The base library also opens coroutine: a movie has no use for it.
    for (const char* name : {"load", "loadfile", "dofile", "loadstring", "require", "module", "getfenv", "setfenv",
                             "newproxy", "collectgarbage", "gcinfo", "print", "coroutine"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_pushnil(state);
    lua_setfield(state, -2, "randomseed");
    lua_pushnil(state);
    lua_setfield(state, -2, "random");
    lua_pop(state, 1);
    // getmetatable("") would otherwise hand out the one string table that
    // every instance's method calls on strings use.
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1)) {
        lua_pushliteral(state, "string");
        // With this field set, getmetatable returns the word "string" instead of the table.
        lua_setfield(state, -2, "__metatable");
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

void PushSafeEnvironment(lua_State* state)
{
    lua_newtable(state);
    const int environment = lua_gettop(state);
    for (const char* name : kSafeGlobals) {
        lua_getglobal(state, name);
        lua_setfield(state, environment, name);
    }
    for (const char* name : kCopiedLibraries) {
        // The original table lies below its copy: setfield takes the copy, and the pop then
        // removes the original.
        lua_getglobal(state, name);
        ShallowCopyTable(state, lua_gettop(state));
        lua_setfield(state, environment, name);
        lua_pop(state, 1);
    }
}

bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept
{
    // Lua 5.1 itself recognises a binary chunk by this first byte alone.
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

} // namespace middleware::uikit::kit_detail
