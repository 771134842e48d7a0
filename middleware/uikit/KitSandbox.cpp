#include "middleware/uikit/KitSandbox.h"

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

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

void ShallowCopyTable(lua_State* state, int source)
{
    lua_newtable(state);
    lua_pushnil(state);
    while (lua_next(state, source) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, -4);
    }
}

// The kit's installed allocator behind the state's limit.
void* ReallocFromKit(void* block, std::size_t /*oldSize*/, std::size_t newSize) noexcept
{
    Allocator& allocator = GetAllocator();
    if (newSize == 0) {
        allocator.Free(block);
        return nullptr;
    }
    try {
        return allocator.Realloc(block, newSize);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

KitLuaState::KitLuaState(std::size_t memoryLimit) : m_Limits(memoryLimit, &ReallocFromKit)
{
    m_State = m_Limits.NewState();
}

KitLuaState::~KitLuaState()
{
    if (m_State) lua_close(m_State);
}

void OpenSafeLibraries(lua_State* state)
{
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    middleware::lua::InstallBoundedStringLibrary(state);
    for (const char* name : {"load", "loadfile", "dofile", "loadstring", "require", "module", "getfenv", "setfenv",
                             "newproxy", "collectgarbage", "gcinfo", "print"}) {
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
        lua_getglobal(state, name);
        ShallowCopyTable(state, lua_gettop(state));
        lua_setfield(state, environment, name);
        lua_pop(state, 1);
    }
}

bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept
{
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

} // namespace middleware::uikit::kit_detail
