#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaState.h"

namespace application::battle_test {

// A Lua state whose table Battle holds one family of the library, and a way
// to call it as a script does.
class BattleLuaFamilyState {
public:
    explicit BattleLuaFamilyState(void (*append)(LuaLibraryEntries&))
    {
        LuaLibraryEntries entries;
        append(entries);
        RegisterLuaLibrary(*m_State, "Battle", std::move(entries));
    }

    // Runs "return " + call: its results as text joined by "," (booleans,
    // numbers with %.9g, strings, "nil", other type names; "" for none), or
    // "error: " and Lua's message.
    std::string Call(const std::string& call)
    {
        lua_State* L = m_State->GetState();
        const int top = lua_gettop(L);
        const std::string chunk = "return " + call;
        std::string text;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=battle") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            text = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i) {
                if (i > top + 1) text += ",";
                text += ToText(L, i);
            }
        }
        lua_settop(L, top);
        return text;
    }

    LuaState& GetState() const { return *m_State; }

private:
    static std::string ToText(lua_State* L, int index)
    {
        switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER: {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", lua_tonumber(L, index));
            return number;
        }
        case LUA_TSTRING: return lua_tostring(L, index);
        default: return luaL_typename(L, index);
        }
    }

    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

} // namespace application::battle_test
