/*
 * Checks that a Lua coroutine wrapped in a reference-counted thread runs on its own stack and
 * shares ownership of the main state. One test drives a script through a yield to its return and
 * then drops the state first; the other compares the collected heap size before and after the
 * thread's release.
 */
#include "app/script/LuaThread.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(LuaThreadTest, NullStateGivesNullThread) { EXPECT_FALSE(LuaThread::Create(nullptr)); }

TEST(LuaThreadTest, CoroutineRunsToEachYieldAndKeepsItsStateAlive)
{
    auto state = LuaState::Create();
    ASSERT_EQ(luaL_dostring(state->GetState(), "function main(a) local n = a\n"
                                               "while n < 3 do n = n + coroutine.yield(n) end return 'done' end"),
              0);
    auto thread = LuaThread::Create(state);
    ASSERT_TRUE(thread);
    EXPECT_EQ(state->GetRefCount(), 2);
    EXPECT_EQ(lua_gettop(state->GetState()), 0);
    EXPECT_NE(thread->GetState(), state->GetState());

    lua_State* co = thread->GetState();
    lua_getglobal(co, "main");
    lua_pushinteger(co, 1);
    EXPECT_EQ(thread->Resume(1), LUA_YIELD);
    EXPECT_EQ(lua_tointeger(co, -1), 1);
    // Clears the yielded value so that the 5 is the only argument passed back in: n becomes 1 + 5
    // = 6, the loop ends and the function returns.
    lua_settop(co, 0);
    lua_pushinteger(co, 5);
    EXPECT_EQ(thread->Resume(1), 0);
    EXPECT_STREQ(lua_tostring(co, -1), "done");

    // The thread holds the state: releasing every other holder first keeps it
    // alive until the thread goes.
    const LuaState* raw = state.Get();
    state.Reset();
    EXPECT_EQ(raw->GetRefCount(), 1);
    thread.Reset();
}

TEST(LuaThreadTest, DestroyingTheThreadFreesItsAnchor)
{
    auto state = LuaState::Create();
    lua_State* L = state->GetState();
    auto thread = LuaThread::Create(state);
    lua_getglobal(thread->GetState(), "print"); // something only the coroutine holds
    lua_gc(L, LUA_GCCOLLECT, 0);
    // GCCOUNT gives whole kilobytes and GCCOUNTB the remaining bytes, so together they give the
    // exact heap size.
    const int before = lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0);
    thread.Reset();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int after = lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0);
    // The coroutine and its stack were collected.
    EXPECT_LT(after, before);
    EXPECT_EQ(state->GetRefCount(), 1);
}

} // namespace
} // namespace application
