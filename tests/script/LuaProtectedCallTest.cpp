/*
 * Runs C++ bodies through CallLuaProtected on a main state and checks what the caller gets back. A
 * body that finishes gives true; a Lua error or a C++ exception gives false, is written to the log
 * and is recorded in ScriptFatalExit. In both cases the caller's stack must be as before. The call
 * is made from plain C++ and also from a native function that runs inside a coroutine, and the
 * last test covers an error without protection.
 */
#include "app/script/LuaProtectedCall.h"

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/script/LuaState.h"
#include "app/script/LuaThread.h"
#include "app/script/ScriptFatalExit.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using testing::ElementsAre;

class LuaProtectedCallTest : public ::testing::Test {
protected:
    lua_State* Main() const { return m_Main->GetState(); }

    // Declared before the state, so it captures from the state's creation until after its
    // destruction.
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<LuaState> m_Main = LuaState::Create();
};

TEST_F(LuaProtectedCallTest, BodyReadsTheStateAndLeavesItsStackAsItWas)
{
    ASSERT_EQ(luaL_dostring(Main(), "Params = { rate = 4 }"), 0);
    // A marker value below the call: the body must not see it, and it must still be there
    // afterwards.
    lua_pushinteger(Main(), 99);
    double rate = 0;
    EXPECT_TRUE(CallLuaProtected(Main(), [&](lua_State* L) {
        EXPECT_EQ(lua_gettop(L), 0);
        lua_getglobal(L, "Params");
        lua_getfield(L, -1, "rate");
        rate = lua_tonumber(L, -1);
    }));
    EXPECT_EQ(rate, 4.0);
    EXPECT_EQ(lua_gettop(Main()), 1);
    EXPECT_EQ(lua_tointeger(Main(), 1), 99);
    EXPECT_TRUE(m_Log.m_Lines.empty());
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
}

TEST_F(LuaProtectedCallTest, ErrorIsReportedWithItsCallsAndRecordedAsFatal)
{
    // Reading a missing field runs __index, which raises. Level 0 keeps error from putting a
    // position before the message, so the log text is exact.
    ASSERT_EQ(luaL_dostring(Main(), "Params = setmetatable({}, { __index = function() error('no such field', 0) end })"),
              0);
    lua_pushinteger(Main(), 99);
    bool after = false;
    EXPECT_FALSE(CallLuaProtected(Main(), [&](lua_State* L) {
        lua_getglobal(L, "Params");
        lua_getfield(L, -1, "rate");
        // Reached only if lua_getfield returns; the error leaves the body before this line.
        after = true;
    }));
    EXPECT_FALSE(after);
    ASSERT_FALSE(m_Log.m_Lines.empty());
    EXPECT_EQ(m_Log.m_Lines.front(), "lua error:\nno such field\n");
    // The innermost call is the C function error, which has no source line, hence -1.
    EXPECT_EQ(m_Log.m_Lines[1], "lua stack dump... level 0\nC:[C]:global:error line(-1)\n");
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_EQ(lua_gettop(Main()), 1);
    EXPECT_EQ(lua_tointeger(Main(), 1), 99);
}

TEST_F(LuaProtectedCallTest, NativeExceptionOfTheBodyBecomesAReportedLuaError)
{
    EXPECT_FALSE(CallLuaProtected(Main(), [](lua_State*) { throw std::runtime_error("table too large"); }));
    ASSERT_FALSE(m_Log.m_Lines.empty());
    EXPECT_EQ(m_Log.m_Lines.front(), "lua error:\nnative code failed: table too large\n");
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_EQ(lua_gettop(Main()), 0);
}

// The case the helper exists for: a native function that the coroutine
// calls reads the main state. Without protection the error would panic on
// the main state and reach the resume as a status without a message.
int ReadBrokenParams(lua_State* coroutine)
{
    // The main state travels as a light userdata in upvalue 1, because the function itself is
    // handed the coroutine's state.
    lua_State* main = static_cast<lua_State*>(lua_touserdata(coroutine, lua_upvalueindex(1)));
    const bool read = CallLuaProtected(main, [](lua_State* L) {
        lua_getglobal(L, "Params");
        lua_getfield(L, -1, "rate");
    });
    // Results are taken from the stack of the state that made the call, so the flag goes to the
    // coroutine and not to main.
    lua_pushboolean(coroutine, read);
    return 1;
}

TEST_F(LuaProtectedCallTest, ErrorOnTheMainStateInsideACoroutineIsReportedAndLeavesTheCoroutineRunning)
{
    ASSERT_EQ(luaL_dostring(Main(), "Params = setmetatable({}, { __index = function() error('broken params', 0) end })"),
              0);
    lua_pushlightuserdata(Main(), Main());
    lua_pushcclosure(Main(), &ReadBrokenParams, 1);
    lua_setglobal(Main(), "read_params");
    ASSERT_EQ(luaL_dostring(Main(), "function body() result = read_params() coroutine.yield() end"), 0);
    auto coroutine = LuaThread::Create(m_Main);
    lua_getglobal(coroutine->GetState(), "body");
    // The yield comes after read_params in body, so this status shows that the coroutine ran on
    // past the failed read.
    EXPECT_EQ(coroutine->Resume(0), LUA_YIELD);
    // tostring tells false from nil, which result would be if the assignment had never run.
    ASSERT_EQ(luaL_dostring(Main(), "probe = tostring(result)"), 0);
    lua_getglobal(Main(), "probe");
    EXPECT_STREQ(lua_tostring(Main(), -1), "false");
    lua_pop(Main(), 1);
    ASSERT_FALSE(m_Log.m_Lines.empty());
    EXPECT_EQ(m_Log.m_Lines.front(), "lua error:\nbroken params\n");
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
}

TEST(ScriptFatalExitRecordTest, PanicRecordsTheFatalError)
{
    tarn_test::CapturingLog log;
    auto state = LuaState::Create();
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
    // Calling nil outside a protected call raises an error that nothing in Lua catches, so it ends
    // in the panic function.
    lua_pushnil(state->GetState());
    EXPECT_ANY_THROW(lua_call(state->GetState(), 0, 0));
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
}

} // namespace
} // namespace application
