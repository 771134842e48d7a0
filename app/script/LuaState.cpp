#include "app/script/LuaState.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "app/script/LuaLogCategory.h"
#include "app/script/LuaMathRandom.h"
#include "app/script/LuaSandbox.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/lua/BoundedStringLibrary.h"
#include "middleware/lua/CollectGarbage.h"

namespace application {

namespace lua_integrate_detail {

namespace {

void* ReallocSmallObject(void* /*context*/, void* block, std::size_t oldSize, std::size_t newSize) noexcept
{
    return LuaState::Allocate(nullptr, block, oldSize, newSize);
}

// The program's meaning of a spent script budget: a fatal script error,
// named here since the run's error may end where nothing reports it (a
// coroutine's bare status).
void OnBudgetSpent(const char* message) noexcept
{
    ScriptFatalExit::Record();
    try {
        halde::DebugLogPrintfCategory("> LuaState: %s\n", kLogCategoryLuaError, message);
    } catch (...) {
    }
}

} // namespace

NormalStateOwner::NormalStateOwner()
    : m_Limits(kMaxMemory, &ReallocSmallObject, nullptr, &OnBudgetSpent), m_OwnedState(m_Limits.NewState())
{
}

NormalStateOwner::~NormalStateOwner()
{
    if (!m_OwnedState) return;
    // Closing runs pending __gc metamethods; an error in one of them must not
    // leave a destructor.
    try {
        lua_close(m_OwnedState);
    } catch (const LuaUnprotectedError&) {
        halde::DebugLogPrintf("> LuaState: an error while closing the state was ignored\n");
    }
}

} // namespace lua_integrate_detail

namespace {

// The standard libraries a state opens, in this order. Each is opened by
// calling its opener with its name, as Lua's own loader does.
struct LibraryOpener {
    const char* m_Name;
    lua_CFunction m_Open;
};
constexpr LibraryOpener kLibraries[] = {
    {"", luaopen_base},
    {LUA_LOADLIBNAME, luaopen_package},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
};

void InstallGameRandom(lua_State* state)
{
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_pushcfunction(state, LuaMathRandom);
    lua_setfield(state, -2, "random");
    lua_pushcfunction(state, LuaMathRandomSeed);
    lua_setfield(state, -2, "randomseed");
    lua_pop(state, 1);
}

// Whether level 0 of the stack is a call of PrintError itself (it runs as a
// message handler), which the dump leaves out.
bool IsOwnCall(lua_State* state)
{
    lua_Debug info;
    if (!lua_getstack(state, 0, &info)) return false;
    lua_getinfo(state, "f", &info);
    const bool own = lua_tocfunction(state, -1) == &LuaState::PrintError;
    lua_pop(state, 1);
    return own;
}

} // namespace

LuaState::LuaState() : LuaStack(m_OwnedState)
{
    lua_State* state = m_OwnedState;
    lua_atpanic(state, &LuaState::OnPanic);
    for (const LibraryOpener& library : kLibraries) {
        lua_pushcfunction(state, library.m_Open);
        lua_pushstring(state, library.m_Name);
        lua_call(state, 1, 0);
    }
    lua_integrate_detail::InstallLuaSandbox(state);
    middleware::lua::InstallBoundedStringLibrary(state);
    InstallGameRandom(state);
    lua_settop(state, 0);
}

void* LuaState::Allocate(void* /*userData*/, void* block, std::size_t oldSize, std::size_t newSize) noexcept
{
    if (newSize == 0) {
        if (block) halde::SmallObjectAllocator::Free(block, oldSize);
        return nullptr;
    }
    void* grown = nullptr;
    try {
        grown = halde::SmallObjectAllocator::Allocate(newSize);
    } catch (const std::bad_alloc&) {
        // Lua relies on a shrink never failing: the old block is big enough.
        return (block && newSize <= oldSize) ? block : nullptr;
    }
    if (block) {
        std::memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
        halde::SmallObjectAllocator::Free(block, oldSize);
    }
    return grown;
}

void LuaState::Register(const char* name, const LuaFunctionEntry* entries)
{
    lua_State* state = GetState();
    if (name) {
        GetOrCreateTable(LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(state, -1, name);
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            if (luaL_findtable(state, LUA_GLOBALSINDEX, name, 1) != nullptr) luaL_error(state, "module name conflict");
            lua_pushvalue(state, -1);
            lua_setfield(state, -3, name);
        }
        lua_remove(state, -2);
    }
    const int library = lua_gettop(state);
    for (const LuaFunctionEntry* entry = entries; entry && entry->m_Name && entry->m_Function; ++entry) {
        PushNativeFunction(entry->m_Function);
        lua_setfield(state, library, entry->m_Name);
    }
    lua_settop(state, library);
}

int LuaState::LoadBuffer(const char* text, std::size_t size, const char* chunkName)
{
    lua_State* state = GetState();
    int status = 0;
    if (lua_integrate_detail::IsPrecompiledChunk(text, size)) {
        // Compiled chunks are not checked by Lua; data files hold source.
        const char* name = chunkName ? chunkName : "?";
        if (name[0] == '@' || name[0] == '=') ++name;
        lua_pushfstring(state, "%s: %s", name, lua_integrate_detail::kPrecompiledChunkRefusal);
        status = LUA_ERRSYNTAX;
    } else {
        status = luaL_loadbuffer(state, text, size, chunkName ? chunkName : "?");
    }
    if (status != 0) PrintError(state);
    return status;
}

int LuaState::DoBuffer(const char* text, std::size_t size, const char* chunkName)
{
    lua_State* state = GetState();
    // A loader's outermost call; inside a script's dofile it spends on.
    const middleware::lua::ScriptRun run(state);
    int status = LoadBuffer(text, size, chunkName);
    if (status != 0) return status;
    const int handler = lua_gettop(state);
    lua_pushcfunction(state, &LuaState::PrintError);
    lua_insert(state, handler);
    status = lua_pcall(state, 0, 0, handler);
    // Lua calls no message handler for a memory error: reported here.
    if (status == LUA_ERRMEM) PrintError(state);
    if (status != 0) lua_pop(state, 1);
    lua_remove(state, handler);
    return status;
}

bool LuaState::StepCollector(int what, int data)
{
    const std::optional<std::string> error = middleware::lua::CollectGarbage(GetState(), what, data);
    if (!error) return true;
    // Written without the state, whose memory may be what failed.
    halde::DebugLogLine::Begin(kLogCategoryLuaError).Write("lua error:\n" + *error + "\n");
    ScriptFatalExit::Record();
    return false;
}

int LuaState::PrintError(lua_State* state)
{
    // It runs as a Lua C function: no C++ exception may leave it.
    try {
        WriteErrorReport(state);
    } catch (const LuaUnprotectedError&) {
        throw;
    } catch (const std::exception&) {
    }
    return 0;
}

void LuaState::WriteErrorReport(lua_State* state)
{
    if (lua_gettop(state) >= 1) {
        std::string text = "lua error:\n";
        if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
            lua_pushvalue(state, -1);
            text += lua_tostring(state, -1);
            lua_pop(state, 1);
        } else {
            // error({}) and friends: said as Lua's own interpreter says it.
            text += "(error object is a ";
            text += luaL_typename(state, -1);
            text += " value)";
        }
        text += '\n';
        halde::DebugLogLine::Begin(kLogCategoryLuaError).Write(text);
    }
    lua_Debug info;
    int level = IsOwnCall(state) ? 1 : 0;
    for (int shown = 0; lua_getstack(state, level, &info); ++level, ++shown) {
        lua_getinfo(state, "Snl", &info);
        std::string text = "lua stack dump... level " + std::to_string(shown) + "\n";
        text += info.what ? info.what : "";
        text += ':';
        text += info.short_src;
        text += ':';
        text += info.namewhat ? info.namewhat : "";
        text += ':';
        text += info.name ? info.name : "unnamed function";
        text += " line(" + std::to_string(info.currentline) + ")\n";
        halde::DebugLogLine::Begin(kLogCategoryLuaError).Write(text);
    }
}

int LuaState::OnPanic(lua_State* state)
{
    halde::HdDebuggerLog::GetInstance();
    PrintError(state);
    // Recorded before the throw: inside a coroutine the exception may end in
    // lua_resume, which keeps nothing of it but an error status.
    ScriptFatalExit::Record();
    throw LuaUnprotectedError();
}

} // namespace application
