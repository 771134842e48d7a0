#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "GameScripterTestSupport.h"
#include "app/core/Renderer.h"
#include "app/script/GameScripter.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace tarn_test {

// Runs the chunk in the state under the chunk name; its first result as text
// ("nil", "true", a number with %.9g, a string, a type name), or "error: "
// and the message. The stack is left as it was.
inline std::string RunChunkAsText(lua_State* L, const std::string& chunk, const char* chunkName)
{
    const int top = lua_gettop(L);
    std::string text;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkName) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        text = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    } else if (lua_isboolean(L, -1)) {
        text = lua_toboolean(L, -1) ? "true" : "false";
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", lua_tonumber(L, -1));
        text = number;
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        text = lua_tostring(L, -1);
    } else {
        text = luaL_typename(L, -1);
    }
    lua_settop(L, top);
    return text;
}

// A script host on a local frame loop whose main state the test fills with
// libraries, and a way to run script lines in it.
class MainStateFixture {
public:
    MainStateFixture()
    {
        m_Renderer.SetDevice(std::make_unique<halde::HdDevice>(nullptr));
        m_Host = application::GameScripter::Create(m_Renderer, m_Environment);
    }

    application::LuaState& Main() const { return *application::GameScripter::GetMainLuaState(); }

    // Runs the chunk in the main state; its first result as text (see
    // RunChunkAsText).
    std::string RunLua(const std::string& chunk) { return RunChunkAsText(Main().GetState(), chunk, "=test"); }

    CapturingLog m_Log;
    FakeScripterEnvironment m_Environment;
    FakeRendererEnvironment m_RendererEnvironment;
    application::Renderer m_Renderer{m_RendererEnvironment};
    halde::HdRefCountablePtr<application::GameScripter> m_Host;
};

} // namespace tarn_test
