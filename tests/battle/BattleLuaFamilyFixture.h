/*
 * Lets a test drive the battle functions as a script would and look at their effect from C++. A
 * test writes to the profile and the players through the accessors, passes a chunk to Run,
 * compares the returned text and then reads the same objects again. Those objects are singletons
 * shared with the functions under test, so they are reset both before and after each test.
 */
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaState.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace battle_test {

// A Lua state whose table Battle holds the team and arcade families, over
// the program's battle profile and player port (reset around each test),
// with a scripted profile neighbourhood, match layer and UI receiver.
class BattleLuaFamilyFixture : public ::testing::Test {
protected:
    BattleLuaFamilyFixture()
    {
        // The fakes below are members, so they already exist when the reset runs here and still
        // exist when the destructor repeats it.
        ResetShared();
        application::LuaLibraryEntries entries;
        // Both families go into one list, so that a single registration puts them in the same
        // table.
        application::AppendBattleTeamFunctions(entries);
        application::AppendBattleArcadeFunctions(entries);
        application::RegisterLuaLibrary(*m_State, "Battle", std::move(entries));
    }
    ~BattleLuaFamilyFixture() override { ResetShared(); }

    static application::BattleProfile& Profile() { return application::BattleProfile::GetInstance(); }
    static application::PlayerController& Player(int side)
    {
        return application::PlayerPort::GetInstance().GetPlayer(side);
    }
    static application::BattleProfile::PlayerState& State(int side) { return Profile().m_PlayerState[side]; }
    static application::TeamProfile& Team(int side) { return State(side).team; }

    // Runs the chunk; its results as text joined by ", " (numbers with
    // %.9g, booleans, strings, type names), or "error: " and the message.
    std::string Run(const std::string& chunk)
    {
        lua_State* L = m_State->GetState();
        // Whatever the chunk leaves lies above this mark, which gives the number of results and
        // lets both exits restore the stack.
        const int top = lua_gettop(L);
        // The chunk is run only if it loads. A failure of either step leaves its message on top of
        // the stack, so one branch serves both.
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string text = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, top);
            return text;
        }
        std::string text;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (!text.empty()) text += ", ";
            text += Text(L, i);
        }
        lua_settop(L, top);
        return text;
    }

    // Three members appended on the side: ids in order, colours 0, 1, 2.
    void MakeTeam(int side, int a, int b, int c)
    {
        Profile().TeamAppendMember(side, a, 0, false, false);
        Profile().TeamAppendMember(side, b, 1, false, false);
        Profile().TeamAppendMember(side, c, 2, false, false);
        // With nobody retired the first member is the front character, so FrontRecord in the
        // arcade tests finds the record of a.
        Team(side).m_RetiredMemberCount = 0;
    }

    tarn_test::FakeBattleProfileEnvironment m_Environment;
    tarn_test::FakeOnlineMatching m_Online;
    tarn_test::RecordingUiReceiver m_Ui;
    halde::HdRefCountablePtr<application::LuaState> m_State = application::LuaState::Create();

private:
    static std::string Text(lua_State* L, int index)
    {
        switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER: {
            char number[32];
            // Nine significant digits are enough to tell any two floats apart, and they show
            // 100000000 without an exponent.
            std::snprintf(number, sizeof number, "%.9g", lua_tonumber(L, index));
            return number;
        }
        case LUA_TSTRING: return lua_tostring(L, index);
        default: return luaL_typename(L, index);
        }
    }

    static void ResetShared()
    {
        Profile().Reset();
        // Only these four members of each player are put back; a test that changes another one has
        // to restore it itself.
        for (int side = 0; side < 2; ++side) {
            application::PlayerController& player = Player(side);
            player.m_health = application::PlayerHealth();
            player.m_SkillPower = application::PlayerSkillPower();
            player.m_CCPower = application::PlayerCCPower();
            player.m_FlgAI = false;
        }
    }
};

} // namespace battle_test
