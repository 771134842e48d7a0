#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaLibrary.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaState.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace battle_lua_test {

// Keeps the audience events it hears, in order, while it lives.
class AudienceRecorder final : public application::BattleAudienceDispatcher::Listener {
public:
    AudienceRecorder() { JoinListeners(); }
    void OnAudienceEvent(std::int32_t kind) override { m_Events.push_back(kind); }

    std::vector<std::int32_t> m_Events;
};

// A state with the Battle table over the program's battle profile and
// player port, which start from their initial values; the profile's
// neighbourhood, the port's battle parts and the match layer are scripted.
// Everything is put back afterwards.
class BattleLuaFixture : public ::testing::Test {
protected:
    BattleLuaFixture()
    {
        application::BattleProfile::GetInstance().Reset();
        application::PlayerPort& port = application::PlayerPort::GetInstance();
        port.SetEnvironment(m_BattleEnvironment);
        port.SetOperationLock(true);
        port.m_FlgAvatarInvincible = false;
        application::RegisterBattleLuaLibrary(*m_State);
    }
    ~BattleLuaFixture() override
    {
        application::BattleProfile::GetInstance().Reset();
        application::PlayerPort& port = application::PlayerPort::GetInstance();
        port.SetEnvironment(application::BattleEnvironment::GetSystem());
        port.SetOperationLock(true);
        port.m_FlgAvatarInvincible = false;
    }

    // Evaluates the expression list: its values joined by spaces as
    // tostring gives them ("" for none), or "error: " and Lua's message.
    std::string Call(const std::string& expression)
    {
        const std::string chunk = "local function join(...) local text = '' "
                                  "for i = 1, select('#', ...) do "
                                  "text = text .. (i > 1 and ' ' or '') .. tostring((select(i, ...))) end "
                                  "return text end "
                                  "local ok, result = pcall(function() return join(" +
                                  expression +
                                  ") end) "
                                  "if ok then return result end return 'error: ' .. tostring(result)";
        lua_State* L = m_State->GetState();
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test"), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return text;
    }

    application::BattleProfile& Profile() { return application::BattleProfile::GetInstance(); }
    application::PlayerPort& Port() { return application::PlayerPort::GetInstance(); }

    tarn_test::FakeBattleProfileEnvironment m_ProfileEnvironment;
    tarn_test::FakeBattleEnvironment m_BattleEnvironment;
    tarn_test::FakeOnlineMatching m_Online;
    AudienceRecorder m_Audience;
    halde::HdRefCountablePtr<application::LuaState> m_State = application::LuaState::Create();
};

} // namespace battle_lua_test
