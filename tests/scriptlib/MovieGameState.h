#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/ui/GfxNode.h"

namespace tarn_test {

// A movie node's Lua state with the program's library `game`, beside the
// script host's main state.
class MovieGameState : protected MainStateFixture {
protected:
    MovieGameState()
    {
        application::RegisterGfxNodeGameLibrary();
        m_Node = application::LuaState::Create();
        application::GfxNode::RegisterGameLibrary(*m_Node);
    }

    // Runs the chunk in the node's state: its first result as text ("nil",
    // "true", a number with %.9g, a string), "none" when it returned no
    // value, or "error: " and the message.
    std::string RunMovie(const std::string& chunk)
    {
        lua_State* L = m_Node->GetState();
        const int top = lua_gettop(L);
        std::string text;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=movie") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            text = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
        } else if (lua_gettop(L) == top) {
            text = "none";
        } else if (lua_isboolean(L, top + 1)) {
            text = lua_toboolean(L, top + 1) ? "true" : "false";
        } else if (lua_type(L, top + 1) == LUA_TNUMBER) {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", lua_tonumber(L, top + 1));
            text = number;
        } else if (lua_type(L, top + 1) == LUA_TSTRING) {
            text = lua_tostring(L, top + 1);
        } else {
            text = luaL_typename(L, top + 1);
        }
        lua_settop(L, top);
        return text;
    }

    // Each chunk and the text of its first result.
    void ExpectResults(std::initializer_list<std::pair<const char*, const char*>> cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunMovie(chunk), expected) << chunk;
    }

    halde::HdRefCountablePtr<application::LuaState> m_Node;
};

} // namespace tarn_test
