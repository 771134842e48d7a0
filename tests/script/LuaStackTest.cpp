/*
 * Exercises the LuaStack helpers on a real Lua state: creating tables, identifying userdata by
 * metatable, raw field writes and tracing a table to the log. The tests set up values with the
 * plain Lua API, call one helper and then check both its result and the stack height, since
 * leftover values would shift the indices of later calls. Relative indices get particular
 * attention, because pushing inside a helper changes what they refer to.
 */
#include "app/script/LuaStack.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "app/script/LuaState.h"

namespace application {
namespace {

using testing::ElementsAre;

class LuaStackTest : public ::testing::Test {
protected:
    // The assertion returns from Run only; the calling test goes on after a failure.
    void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }

    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    // Initialised from m_State, and m_Stack from L, so the order of these three members must stay.
    lua_State* L = m_State->GetState();
    LuaStack m_Stack{L};
};

TEST_F(LuaStackTest, GetOrCreateTableMakesAMissingTableAndKeepsAnExistingValue)
{
    EXPECT_TRUE(m_Stack.GetOrCreateTable(LUA_GLOBALSINDEX, "Fresh"));
    EXPECT_TRUE(lua_istable(L, -1));
    lua_getglobal(L, "Fresh");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    Run("Existing = 5");
    // False means that nothing was created; the value found is pushed even though it is not a
    // table.
    EXPECT_FALSE(m_Stack.GetOrCreateTable(LUA_GLOBALSINDEX, "Existing"));
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);

    EXPECT_TRUE(m_Stack.GetOrCreateTable(LUA_REGISTRYINDEX, "InRegistry"));
    EXPECT_FALSE(m_Stack.GetOrCreateTable(LUA_REGISTRYINDEX, "InRegistry"));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    // A relative index names the table as it stood before the call.
    lua_newtable(L);
    // The parent is at -1 before the call and at slot 1 below the child after it.
    EXPECT_TRUE(m_Stack.GetOrCreateTable(-1, "child"));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_getfield(L, 1, "child");
    EXPECT_TRUE(lua_rawequal(L, -1, 2));
}

TEST_F(LuaStackTest, TestUserdataAcceptsOnlyTheExpectedMetatable)
{
    luaL_newmetatable(L, "Mine");
    luaL_newmetatable(L, "Other");
    lua_settop(L, 0);
    // Slots from here on: 1 has the metatable "Mine", 2 has "Other", 3 has none, 4 is a number, 5
    // a string and 6 a light userdata.
    void* mine = lua_newuserdata(L, 16);
    luaL_getmetatable(L, "Mine");
    lua_setmetatable(L, -2);
    lua_newuserdata(L, 16);
    luaL_getmetatable(L, "Other");
    lua_setmetatable(L, -2);
    lua_newuserdata(L, 16); // no metatable
    lua_pushnumber(L, 1);
    lua_pushstring(L, "Mine");
    int value = 0;
    lua_pushlightuserdata(L, &value);

    EXPECT_EQ(m_Stack.TestUserdata(1, "Mine", LUA_REGISTRYINDEX), mine);
    EXPECT_EQ(m_Stack.TestUserdata(2, "Mine", LUA_REGISTRYINDEX), nullptr);
    EXPECT_EQ(m_Stack.TestUserdata(3, "Mine", LUA_REGISTRYINDEX), nullptr);
    EXPECT_EQ(m_Stack.TestUserdata(4, "Mine", LUA_REGISTRYINDEX), nullptr);
    EXPECT_EQ(m_Stack.TestUserdata(5, "Mine", LUA_REGISTRYINDEX), nullptr);
    EXPECT_EQ(m_Stack.TestUserdata(6, "Mine", LUA_REGISTRYINDEX), nullptr);
    // With six values on the stack, -6 is slot 1.
    EXPECT_EQ(m_Stack.TestUserdata(-6, "Mine", LUA_REGISTRYINDEX), mine);
    EXPECT_EQ(lua_gettop(L), 6);

    // All light userdata share one metatable; when it is the expected one
    // the pointer itself comes back.
    luaL_getmetatable(L, "Mine");
    lua_setmetatable(L, 6);
    EXPECT_EQ(m_Stack.TestUserdata(6, "Mine", LUA_REGISTRYINDEX), &value);

    // A relative table index counts as before the call.
    lua_newtable(L);
    luaL_getmetatable(L, "Mine");
    lua_setfield(L, -2, "Kind");
    // The table just pushed is slot 7, and its field "Kind" holds the metatable to compare with.
    EXPECT_EQ(m_Stack.TestUserdata(1, "Kind", -1), mine);
    EXPECT_EQ(m_Stack.TestUserdata(2, "Kind", -1), nullptr);
    EXPECT_EQ(lua_gettop(L), 7);
}

TEST_F(LuaStackTest, RawSetFieldBypassesMetamethods)
{
    Run("guarded = setmetatable({}, {__newindex = function() error('refused') end})");
    lua_getglobal(L, "guarded");
    lua_pushinteger(L, 3);
    // -2 counts with the value still on top: guarded is slot 1 and the 3 is slot 2. The call pops
    // the value.
    m_Stack.RawSetField(-2, "value");
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushinteger(L, 4);
    m_Stack.RawSetField(1, "other");
    lua_settop(L, 0);
    Run("assert(guarded.value == 3 and guarded.other == 4)");
}

TEST_F(LuaStackTest, TraceTableWritesOneLinePerField)
{
    tarn_test::CapturingLog log;
    Run("traced = {[1] = 'one', name = 2.5, flag = true}");
    lua_getglobal(L, "traced");
    m_Stack.TraceTable(-1, "Title");
    EXPECT_EQ(lua_gettop(L), 1);
    // One title line and three fields.
    ASSERT_EQ(log.m_Lines.size(), 4u);
    EXPECT_EQ(log.m_Lines[0], "---Lua Trace Table Field index=[-1]Title----\n");
    std::vector<std::string> fields(log.m_Lines.begin() + 1, log.m_Lines.end());
    // Lua's table traversal has no defined order, so the field lines are matched in any order.
    EXPECT_THAT(fields, testing::UnorderedElementsAre("number[1]=string 'one'\n", "string['name']=number '2.5'\n",
                                                      "string['flag']=boolean \n"));
}

} // namespace
} // namespace application
