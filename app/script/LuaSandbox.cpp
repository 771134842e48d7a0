#include "app/script/LuaSandbox.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/io/FileContentsRegistry.h"
#include "app/script/LuaStack.h"
#include "app/io/GFxFileOpenerAkStream.h"

namespace application::lua_integrate_detail {

namespace {

// The largest script file read through loadfile, dofile or require.
constexpr std::int64_t kMaxScriptFileSize = 64 * 1024 * 1024;

constexpr const char* kKeptDebugFunctions[] = {"traceback", "getinfo"};

// Reads a whole data file through the program's file opener. False with
// the reason when it cannot be read.
bool ReadDataFile(const std::string& path, std::string& text, std::string& reason)
{
    const halde::HdRefCountablePtr<GFxFileOpener> opener = FileContentsRegistry::GetInstance().GetFileOpener();
    if (!opener) {
        reason = "cannot open " + path + " (no data folder)";
        return false;
    }
    const halde::HdRefCountablePtr<GFile> file = opener->OpenFile(path);
    if (!file || !file->IsValid()) {
        reason = "cannot open " + path;
        return false;
    }
    const std::int64_t length = file->LGetLength();
    if (length < 0 || length > kMaxScriptFileSize) {
        reason = "cannot read " + path + " (size out of range)";
        return false;
    }
    text.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < text.size()) {
        const std::int32_t read =
            file->Read(reinterpret_cast<std::uint8_t*>(text.data() + done), static_cast<std::int32_t>(text.size() - done));
        if (read <= 0) {
            reason = "cannot read " + path;
            return false;
        }
        done += static_cast<std::size_t>(read);
    }
    return true;
}

// Compiles text as chunk name, refusing precompiled chunks; on failure
// leaves the message instead of the function. Returns Lua's status.
int LoadChecked(lua_State* state, const char* text, std::size_t size, const char* chunkName)
{
    if (IsPrecompiledChunk(text, size)) {
        lua_pushstring(state, kPrecompiledChunkRefusal);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, text, size, chunkName);
}

// Lua's convention for the load functions: the function, or nil and the
// message.
int AnswerLoad(lua_State* state, int status)
{
    if (status == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// Loads a data file under its data path ("@" + path, so messages read
// "script/x.lua:2: ..."); on failure leaves the message.
int LoadDataFile(lua_State* state, const std::string& path)
{
    std::string text;
    std::string reason;
    if (!ReadDataFile(path, text, reason)) {
        lua_pushstring(state, reason.c_str());
        return LUA_ERRFILE;
    }
    const std::string chunkName = "@" + path;
    return LoadChecked(state, text.data(), text.size(), chunkName.c_str());
}

// loadstring (text [, chunk name])
int LoadString(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    const char* chunkName = luaL_optstring(state, 2, text);
    return AnswerLoad(state, LoadChecked(state, text, size, chunkName));
}

// load (reader [, chunk name]): the reader's pieces are joined first, so
// that the first byte can be checked before anything is compiled.
int LoadFromReader(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    luaL_checktype(state, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(state, 2, "=(load)");
    lua_settop(state, 2);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    while (true) {
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1) || (lua_isstring(state, -1) && lua_objlen(state, -1) == 0)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1)) {
            lua_pop(state, 1);
            luaL_pushresult(&buffer);
            lua_pushnil(state);
            lua_pushstring(state, "reader function must return a string");
            return 2;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    std::size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    return AnswerLoad(state, LoadChecked(state, text, size, chunkName));
}

// loadfile (path): a data file; there is no standard input to read.
int LoadFile(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::string path = luaL_checkstring(state, 1);
    return AnswerLoad(state, LoadDataFile(state, path));
}

// dofile (path): runs a data file in the caller's protection and returns
// its results.
int DoFile(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::string path = luaL_checkstring(state, 1);
    lua_settop(state, 1);
    if (LoadDataFile(state, path) != 0) lua_error(state);
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - 1;
}

// The file searcher of require: module a.b is the data file "a/b.lua".
int SearchDataFolder(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::string path = luaL_checkstring(state, 1);
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    path += ".lua";
    if (GFxFileOpenerAkStream::FindPathRefusal(path)) {
        lua_pushfstring(state, "\n\tno file '%s'", path.c_str());
        return 1;
    }
    std::string text;
    std::string reason;
    if (!ReadDataFile(path, text, reason)) {
        lua_pushfstring(state, "\n\tno file '%s'", path.c_str());
        return 1;
    }
    const std::string chunkName = "@" + path;
    if (LoadChecked(state, text.data(), text.size(), chunkName.c_str()) != 0) {
        return luaL_error(state, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(state, 1),
                          path.c_str(), lua_tostring(state, -1));
    }
    return 1;
}

void SetGlobalFunction(lua_State* state, const char* name, LuaNativeFunction* function)
{
    LuaStack(state).PushNativeFunction(function);
    lua_setfield(state, LUA_GLOBALSINDEX, name);
}

void RestrictDebugLibrary(lua_State* state)
{
    lua_getglobal(state, LUA_DBLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    const int debug = lua_gettop(state);
    lua_newtable(state);
    const int kept = lua_gettop(state);
    for (const char* name : kKeptDebugFunctions) {
        lua_getfield(state, debug, name);
        lua_setfield(state, kept, name);
    }
    // The library table is replaced everywhere it is reachable: the global
    // and the module table of require.
    lua_pushvalue(state, kept);
    lua_setglobal(state, LUA_DBLIBNAME);
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, kept);
        lua_setfield(state, -2, LUA_DBLIBNAME);
    }
    lua_settop(state, debug - 1);
}

// Of the module searchers only the preload table stays, and the Lua-file
// searcher is replaced by one that reads through the file opener; the
// native-code searchers and package.loadlib go.
void RestrictPackageLibrary(lua_State* state)
{
    lua_getglobal(state, LUA_LOADLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushnil(state);
    lua_setfield(state, -2, "loadlib");
    lua_getfield(state, -1, "loaders");
    if (lua_istable(state, -1)) {
        for (int i = static_cast<int>(lua_objlen(state, -1)); i > 1; --i) {
            lua_pushnil(state);
            lua_rawseti(state, -2, i);
        }
        LuaStack(state).PushNativeFunction(&SearchDataFolder);
        lua_rawseti(state, -2, 2);
    }
    lua_pop(state, 2);
}

} // namespace

bool IsPrecompiledChunk(const char* text, std::size_t size) noexcept
{
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

void InstallLuaSandbox(lua_State* state)
{
    RestrictDebugLibrary(state);
    // Lua runs a proxy's __gc with its hooks off, where no script limit can
    // end a loop; and a proxy may share the metatable of a native handle.
    lua_pushnil(state);
    lua_setglobal(state, "newproxy");
    RestrictPackageLibrary(state);
    SetGlobalFunction(state, "load", &LoadFromReader);
    SetGlobalFunction(state, "loadstring", &LoadString);
    SetGlobalFunction(state, "loadfile", &LoadFile);
    SetGlobalFunction(state, "dofile", &DoFile);
}

} // namespace application::lua_integrate_detail
