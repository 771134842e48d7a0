#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ai/AIFactory.h"
#include "app/ai/ScriptAI.h"
#include "app/anim/AnimDelegateBase.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FighterBodies.h"

namespace tarn_test {

inline std::string ReadDataFile(const std::string& path)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Two fighters standing on the player port, facing each other (side 0 left
// at x -100, side 1 right at x 100 and flipped): real body objects that the
// port's controllers drive, as the AI reads them in a battle. The AI
// factory runs on a
// main state of its own (no renderer device: the scripts are run by the
// test). Each test runs in a process of its own, so the singletons start
// fresh.
class AiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Bodies = std::make_unique<FighterBodies>();
        PlaceFighters(-100.0f, 100.0f);
        m_State = application::LuaState::Create();
        Factory().RegisterAiEnv(m_State);
    }
    void TearDown() override
    {
        m_Ai.clear();
        m_Bodies.reset();
        application::PlayerPort::GetInstance().Reset();
    }

    static application::AIFactory& Factory() { return application::AIFactory::GetInstance(); }
    static application::PlayerController& Player(int side)
    {
        return application::PlayerPort::GetInstance().GetPlayer(side);
    }
    application::AnimObj& Body(int side) { return m_Bodies->Body(side); }

    // Turns the side's body: facing left when flipped.
    void Face(int side, bool flipped) { Body(side).m_Flip = {flipped ? -1.0f : 1.0f, 1.0f, 1.0f}; }

    // Both bodies and their start-of-frame positions; the one on the right
    // faces left.
    void PlaceFighters(float x0, float x1)
    {
        for (int side = 0; side < 2; ++side) {
            const float x = side == 0 ? x0 : x1;
            const float other = side == 0 ? x1 : x0;
            m_Bodies->Place(side, x, x > other);
            Player(side).m_PositionOnNewFrame = {x, 0.0f, 0.0f};
        }
    }

    // Runs the two scripts (an empty config by default).
    void RunScripts(const std::string& script, const std::string& config = "")
    {
        Factory().RunScripts(config, script);
        ASSERT_TRUE(Factory().IsLoaded());
    }
    application::ai_detail::ScriptAI& MakeAi(int side)
    {
        m_Ai.push_back(Factory().MakeScriptAI(side));
        return static_cast<application::ai_detail::ScriptAI&>(*m_Ai.back());
    }

    // Evaluates an expression in the AI environment as if side `side`'s AI
    // were being resumed (`ai` null: outside any resume); its first result
    // as text ("nil", "true", "%.9g" numbers, strings), or "error: " and
    // the message.
    std::string Eval(const std::string& expression, application::ai_detail::ScriptAI* ai = nullptr)
    {
        application::ai_detail::ScriptAI::s_Current = ai;
        application::ai_detail::ScriptAI::s_CurrentSide = ai ? ai->GetSide() : 0;
        lua_State* L = m_State->GetState();
        const int top = lua_gettop(L);
        const std::string chunk = "return " + expression;
        std::string text;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0) {
            text = std::string("error: ") + lua_tostring(L, -1);
        } else {
            lua_rawgeti(L, LUA_REGISTRYINDEX, Factory().GetEnvironmentRef());
            lua_setfenv(L, -2);
            if (lua_pcall(L, 0, 1, 0) != 0) {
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
        }
        lua_settop(L, top);
        application::ai_detail::ScriptAI::s_Current = nullptr;
        application::ai_detail::ScriptAI::s_CurrentSide = 0;
        return text;
    }

    // The words the fighter takes in the next frames.
    static std::vector<std::uint32_t> TakeWords(application::AI& ai, int count)
    {
        std::vector<std::uint32_t> words;
        for (int i = 0; i < count; ++i) {
            ai.PopInput();
            words.push_back(ai.GetInput());
        }
        return words;
    }

    CapturingLog m_Log;
    std::unique_ptr<FighterBodies> m_Bodies;
    halde::HdRefCountablePtr<application::LuaState> m_State;
    std::vector<halde::HdRefCountablePtr<application::AI>> m_Ai;
};

} // namespace tarn_test
