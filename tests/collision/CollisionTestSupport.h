/*
 * Gives the collision tests participants and an engine that write what happens to them into one
 * shared list of strings, so a test can check the order of events across objects. The fixture owns
 * that journal: reactors add "react" and "detect" lines, and the engine adds a "hit" line before
 * it optionally resolves the hit. A test calls Load first, then registers rects and runs the pass;
 * Eval inspects the loaded table through Lua.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionReactor.h"
#include "app/core/Renderer.h"
#include "app/io/FileData.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace collision_test {

using application::CollisionEngine;
using application::CollisionReactor;
using application::CollisionResult;
using ParamRef = CollisionEngine::RectParamSpecifier;

// A participant that records what the engine tells it, in a shared journal.
class FakeReactor final : public CollisionReactor {
public:
    // Only the journal's address is kept, so the caller's vector must outlive the reactor.
    FakeReactor(std::string name, std::vector<std::string>& journal, float x = 0.0f, float y = 0.0f)
        : m_Name(std::move(name)), m_Position(x, y, 0.0f), m_Journal(&journal)
    {
    }

    void OnCollision(const CollisionResult& result) override
    {
        // The full result is stored beside the journal line: the line gives the order among
        // participants, the copy gives the values.
        m_Results.push_back(result);
        m_Journal->push_back("react " + m_Name);
    }
    halde::HdVector3 GetPosition() override { return m_Position; }
    bool IsFlipped() override { return m_FlgFlipped; }
    bool IsAutoguardHack() override { return m_FlgAutoguard; }
    void OnDetect(int tag) override { m_Journal->push_back("detect " + m_Name + " " + std::to_string(tag)); }

    std::string m_Name;
    halde::HdVector3 m_Position;
    bool m_FlgFlipped = false;
    bool m_FlgAutoguard = false;
    std::vector<CollisionResult> m_Results;

private:
    std::vector<std::string>* m_Journal;
};

inline std::string NameOf(const CollisionEngine::RegisteredRect& rect)
{
    // The cast yields null both for a proxy whose reactor is gone and for a reactor of another
    // class, and both print as "?". Reactor "R" with row 2 gives "R:2".
    const auto* reactor = dynamic_cast<FakeReactor*>(rect.m_Participant->GetReactor());
    return (reactor ? reactor->m_Name : std::string("?")) + ":" + std::to_string(rect.m_Specifier.m_ParamIndex);
}

// The engine with a recording stand-in for the hit step.
class RecordingEngine final : public CollisionEngine {
public:
    RecordingEngine(application::Renderer& renderer, std::vector<std::string>& journal)
        : CollisionEngine(renderer), m_Journal(&journal)
    {
    }

    // Runs after the journal line and before the engine's own step, so a test can change either
    // rect and have the resolution see the change. It may stay empty.
    std::function<void(RegisteredRect&, RegisteredRect&)> m_OnHit;
    // Resolves each hit as the engine does, after recording it.
    bool m_FlgResolveHits = false;

protected:
    void JudgeHit(RegisteredRect& attack, RegisteredRect& struck) override
    {
        m_Journal->push_back("hit " + NameOf(attack) + ">" + NameOf(struck));
        if (m_OnHit) m_OnHit(attack, struck);
        if (m_FlgResolveHits) CollisionEngine::JudgeHit(attack, struck);
    }

private:
    std::vector<std::string>* m_Journal;
};

inline std::vector<std::uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A renderer without a device (so no loader starts), a main state and an
// engine whose table the test loads by hand.
class CollisionFixture : public ::testing::Test {
protected:
    void Load(const std::string& table)
    {
        // The engine gets its renderer and Lua state here, before the table is loaded.
        m_Engine.LoadGameParams(m_Renderer, m_State);
        m_Engine.LoadTable(application::FileData(ToBytes(table)));
    }

    lua_State* L() const { return m_State->GetState(); }

    // Runs a chunk that sees the rect_param table as the global P.
    std::string Eval(const std::string& chunk)
    {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, m_Engine.GetRectParamRef());
        lua_setglobal(L(), "P");
        EXPECT_EQ(luaL_dostring(L(), ("return tostring(" + chunk + ")").c_str()), 0);
        // The text is copied before the stack is cleared, since Lua owns the characters. tostring
        // turns nil into "nil", so a missing entry does not read as an empty string.
        std::string value = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        // Empties the whole stack, so a caller must not keep values of its own on it across Eval.
        lua_settop(L(), 0);
        return value;
    }

    // The order of these members matters: the renderer is built from the environment and the
    // engine from the renderer and the journal, and destruction runs the other way round.
    tarn_test::CapturingLog m_Log;
    tarn_test::FakeRendererEnvironment m_Environment;
    application::Renderer m_Renderer{m_Environment};
    halde::HdRefCountablePtr<application::LuaState> m_State = application::LuaState::Create();
    std::vector<std::string> m_Journal;
    RecordingEngine m_Engine{m_Renderer, m_Journal};
};

} // namespace collision_test
