#include "app/script/LuaStack.h"

#include <string>

#include "app/script/LuaBindingThunk.h"
#include "app/script/LuaLogCategory.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// Lua's type name, with "no value" for an index past the top.
const char* TypeName(lua_State* state, int index) { return lua_typename(state, lua_type(state, index)); }

// The text of a string or number as tostring gives it, converted on a copy so
// that a number stays a number (converting a key in place would break a
// table traversal).
std::string ToText(lua_State* state, int index)
{
    lua_pushvalue(state, index);
    std::size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    std::string result = text ? std::string(text, length) : std::string();
    lua_pop(state, 1);
    return result;
}

} // namespace

bool LuaStack::GetOrCreateTable(int index, const char* name)
{
    const int table = ToAbsoluteIndex(index);
    lua_getfield(m_State, table, name);
    if (!lua_isnil(m_State, -1)) return false;
    lua_pop(m_State, 1);
    lua_newtable(m_State);
    lua_pushvalue(m_State, -1);
    lua_setfield(m_State, table, name);
    return true;
}

void* LuaStack::TestUserdata(int index, const char* name, int tableIndex) const
{
    const int value = ToAbsoluteIndex(index);
    const int table = ToAbsoluteIndex(tableIndex);
    void* payload = lua_touserdata(m_State, value);
    if (!payload) return nullptr;
    if (!lua_getmetatable(m_State, value)) return nullptr;
    lua_getfield(m_State, table, name);
    const bool expected = lua_rawequal(m_State, -1, -2) != 0;
    lua_pop(m_State, 2);
    return expected ? payload : nullptr;
}

void LuaStack::RawSetField(int index, const char* name)
{
    const int table = ToAbsoluteIndex(index);
    lua_pushstring(m_State, name);
    lua_insert(m_State, -2);
    lua_rawset(m_State, table);
}

void LuaStack::TraceTable(int index, const char* title) const
{
    const int table = ToAbsoluteIndex(index);
    halde::DebugLogPrintfCategory("---Lua Trace Table Field index=[%d]%s----\n", kLogCategoryLuaTrace, index,
                                  title ? title : "");
    lua_pushnil(m_State);
    while (lua_next(m_State, table) != 0) {
        std::string line = TypeName(m_State, -2);
        line += '[';
        if (lua_type(m_State, -2) == LUA_TSTRING) {
            line += '\'' + ToText(m_State, -2) + '\'';
        } else if (lua_type(m_State, -2) == LUA_TNUMBER) {
            line += std::to_string(static_cast<long long>(lua_tointeger(m_State, -2)));
        }
        line += "]=";
        line += TypeName(m_State, -1);
        line += ' ';
        if (lua_type(m_State, -1) == LUA_TSTRING || lua_type(m_State, -1) == LUA_TNUMBER) {
            line += '\'' + ToText(m_State, -1) + '\'';
        }
        line += '\n';
        halde::DebugLogLine::Begin(kLogCategoryLuaTrace).Write(line);
        lua_pop(m_State, 1);
    }
}

void LuaStack::PushNativeFunction(LuaNativeFunction* function, int boundCount)
{
    // There is no thunk for other counts; a closure without one would crash
    // at its first call.
    if (!GetLuaBindingThunk(boundCount + 1)) {
        luaL_error(m_State, "native function with %d bound values: 0 to %d are possible", boundCount,
                   kLuaBindingThunkCount - 1);
    }
    lua_pushlightuserdata(m_State, reinterpret_cast<void*>(function));
    lua_pushcclosure(m_State, GetLuaBindingThunk(boundCount + 1), boundCount + 1);
}

} // namespace application
