/*
 * Runs short Lua texts as the command file and checks what is left afterwards: the process-wide
 * rapid-fire rates, the loaded flag, the file's environment and the Lua stack. The fixture gives
 * each test a fresh Lua state and puts the rates back to 4 and 8. GameParams has to be set before
 * Install, because the rates are read from it once the file has run.
 */
#include "app/command/CommandTableFactory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "CommandTableTestSupport.h"
#include "app/command/RapidFireRates.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"

namespace application {
namespace {

using command_table_detail::GetRapidFireRates;

class CommandTableFactoryTest : public ::testing::Test, protected tarn_test::CommandTableFixture {
protected:
    // Runs in the state itself, not in the command file's environment. A failed ASSERT_EQ leaves
    // only this helper, and the calling test goes on.
    void SetGameParams(const char* text) { ASSERT_EQ(m_State->DoBuffer(text, std::strlen(text), "params"), 0); }
};

TEST_F(CommandTableFactoryTest, RapidFireRatesAre4And8UntilTheFileHasRun)
{
    EXPECT_EQ(GetRapidFireRates().m_Weak, 4.0f);
    EXPECT_EQ(GetRapidFireRates().m_Strong, 8.0f);
    EXPECT_FALSE(m_Factory.IsLoaded());
}

TEST_F(CommandTableFactoryTest, RapidFireRatesAreReadAfterTheRunAndAMissingOneIsZero)
{
    SetGameParams("GameParams = { Player = { command_strong_rapid_fire_rate = 6.5 } }");
    Install("command_table_common = {}");
    EXPECT_TRUE(m_Factory.IsLoaded());
    EXPECT_EQ(GetRapidFireRates().m_Weak, 0.0f);
    EXPECT_EQ(GetRapidFireRates().m_Strong, 6.5f);
}

TEST_F(CommandTableFactoryTest, RapidFireRatesAcceptNumericStringsAndWithoutGameParamsAreZero)
{
    SetGameParams("GameParams = { Player = { command_weak_rapid_fire_rate = '3.25', "
                  "command_strong_rapid_fire_rate = true } }");
    Install("");
    EXPECT_EQ(GetRapidFireRates().m_Weak, 3.25f);
    EXPECT_EQ(GetRapidFireRates().m_Strong, 0.0f);

    // Constructing a second fixture puts the shared rates back to 4 and 8, so the zeros below show
    // that Install writes zero when GameParams is absent.
    CommandTableFixture bare;
    bare.Install("");
    EXPECT_EQ(GetRapidFireRates().m_Weak, 0.0f);
    EXPECT_EQ(GetRapidFireRates().m_Strong, 0.0f);
}

TEST_F(CommandTableFactoryTest, ARaisingReadOfGameParamsIsReportedAndFatalAndLeavesTheRates)
{
    // Player's fields are read through a metamethod that raises.
    SetGameParams("GameParams = { Player = setmetatable({}, { __index = function(_, key)\n"
                  "  error('no tuning value ' .. key)\nend }) }");
    // Returns normally, unlike a failure in the file itself. The weak rate is read first, so its
    // key is in the message, and neither rate is changed.
    Install("command_table_common = {}");
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_TRUE(m_Log.Contains("no tuning value command_weak_rapid_fire_rate"));
    EXPECT_EQ(GetRapidFireRates().m_Weak, 4.0f);
    EXPECT_EQ(GetRapidFireRates().m_Strong, 8.0f);
    EXPECT_EQ(lua_gettop(m_State->GetState()), 0);
}

TEST_F(CommandTableFactoryTest, TheFileRunsInAnEmptyEnvironmentOfItsOwn)
{
    Install("command_table_common = { { NAME = 'a', stroke = '6', event = 1 } }\n"
            "seen_print = print ~= nil");
    lua_State* L = m_State->GetState();
    lua_getglobal(L, "command_table_common");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Factory.GetEnvironmentRef());
    lua_getfield(L, -1, "seen_print");
    // A missing field would also read as false here; the table check below proves that the file
    // did run.
    EXPECT_FALSE(lua_toboolean(L, -1));
    // The environment is now at -2, below the value just pushed.
    lua_getfield(L, -2, "command_table_common");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
}

TEST_F(CommandTableFactoryTest, ACompileErrorIsReportedAndStopsTheProgramLikeARunError)
{
    EXPECT_THROW(Install("command_table_common = {"), LuaUnprotectedError);
    EXPECT_FALSE(m_Factory.IsLoaded());
    EXPECT_TRUE(m_Log.Contains("command_table"));
    // Nothing is left on the state's stack for whoever catches it.
    EXPECT_EQ(lua_gettop(m_State->GetState()), 0);
}

TEST_F(CommandTableFactoryTest, ARunErrorStopsTheProgram)
{
    // This text compiles; indexing the nil local fails only when it runs.
    EXPECT_THROW(Install("local missing\nx = missing.field"), LuaUnprotectedError);
    EXPECT_FALSE(m_Factory.IsLoaded());
}

} // namespace
} // namespace application
