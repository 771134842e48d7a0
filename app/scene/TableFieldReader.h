#pragma once

#include <cstddef>
#include <string>

#include "app/script/LuaStack.h"

namespace application::scene_lua_detail {

// Reads the fields of a table argument the way arguments are read: each
// field is pushed and checked with Lua's argument checks at its stack slot,
// so a field of the wrong type raises the standard argument error, and nil
// takes the default.
class TableFieldReader {
public:
    // table is an absolute stack index.
    TableFieldReader(lua_State* state, int table) noexcept : m_State(state), m_Table(table) {}

    lua_Integer ReadInteger(const char* key, lua_Integer fallback) const
    {
        const int slot = Push(key);
        const lua_Integer value = luaL_optinteger(m_State, slot, fallback);
        lua_pop(m_State, 1);
        return value;
    }
    lua_Number ReadNumber(const char* key, lua_Number fallback) const
    {
        const int slot = Push(key);
        const lua_Number value = luaL_optnumber(m_State, slot, fallback);
        lua_pop(m_State, 1);
        return value;
    }
    std::string ReadString(const char* key, const char* fallback) const
    {
        const int slot = Push(key);
        std::size_t length = 0;
        const char* text = luaL_optlstring(m_State, slot, fallback, &length);
        std::string value(text, length);
        lua_pop(m_State, 1);
        return value;
    }
    // Pushes the field and returns its absolute slot; the caller pops it.
    int Push(const char* key) const
    {
        lua_getfield(m_State, m_Table, key);
        return lua_gettop(m_State);
    }

private:
    lua_State* m_State;
    int m_Table;
};

} // namespace application::scene_lua_detail
