// The collector steps that native code takes between script runs: protected,
// and never refused by a state's memory limit.
#include "middleware/lua/CollectGarbage.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "HeapRealloc.h"

#include "middleware/lua/BoundedStringLibrary.h"
#include "middleware/lua/ScriptLimits.h"
#include "tarn_test/FrozenScriptClock.h"

namespace middleware::lua {
namespace {

// Lua ends the process after a panic; this one leaves through an exception
// (Lua is built as C++), so that the case can see it.
struct Panic : std::runtime_error {
    using std::runtime_error::runtime_error;
};
int ThrowPanic(lua_State* state)
{
    throw Panic(lua_tostring(state, -1) ? lua_tostring(state, -1) : "panic");
}

class CollectGarbageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_State = m_Limits.NewState();
        luaL_openlibs(m_State);
        InstallBoundedStringLibrary(m_State);
        lua_atpanic(m_State, &ThrowPanic);
        // Stopped, as the program's states are, and stepped by hand.
        lua_gc(m_State, LUA_GCSTOP, 0);
    }
    void TearDown() override { lua_close(m_State); }

    std::string Run(const char* chunk)
    {
        const ScriptRun run(m_State);
        std::string error;
        if (luaL_loadstring(m_State, chunk) != 0 || lua_pcall(m_State, 0, 0, 0) != 0) {
            error = lua_tostring(m_State, -1) ? lua_tostring(m_State, -1) : "(error object)";
            lua_pop(m_State, 1);
        }
        return error;
    }

    // Leaves the state with its memory at the limit, all of it garbage, and
    // with a string table that the collector will shrink before it frees
    // anything: 200,000 short strings grow the table to 2^18 slots; the
    // collection that frees them halves it once; the next collection halves
    // it again (an allocation of 512 KB) in its first sweep, while the
    // garbage of the filling run is still there and less than 250,000 bytes
    // of the limit are left (the failing allocation was a string that long
    // or shorter).
    void FillToTheLimitWithAShrinkPending()
    {
        const tarn_test::FrozenScriptClock frozen;
        ASSERT_EQ(Run("local t = {} for i = 1, 2e5 do t[i] = 'x' .. i end"), "");
        ASSERT_EQ(CollectGarbage(m_State, LUA_GCCOLLECT, 0), std::nullopt);
        const std::string error = Run("local t, x = {}, ('x'):rep(250000) for i = 1, 1e9 do t[i] = x:sub(i) end");
        ASSERT_NE(error.find("not enough memory"), std::string::npos) << error;
        ASSERT_GT(m_Limits.GetMemoryUsed(), m_Limits.GetMemoryLimit() - 250000);
    }

    ScriptLimits m_Limits{256 * 1024 * 1024, &HeapRealloc};
    lua_State* m_State = nullptr;
};

} // namespace

// The fixture's own proof: Lua's collector, called bare, needs memory that
// the limit refuses, and raises where nothing catches it.
TEST_F(CollectGarbageTest, ABareCollectorCallAtTheLimitRaisesOutsideAnyProtectedCall)
{
    FillToTheLimitWithAShrinkPending();
    EXPECT_THROW(lua_gc(m_State, LUA_GCCOLLECT, 0), Panic);
}

TEST_F(CollectGarbageTest, AStateFilledToItsLimitIsCollectedAndGoesOn)
{
    FillToTheLimitWithAShrinkPending();
    const int top = lua_gettop(m_State);
    EXPECT_EQ(CollectGarbage(m_State, LUA_GCCOLLECT, 0), std::nullopt);
    EXPECT_EQ(lua_gettop(m_State), top);
    EXPECT_LT(m_Limits.GetMemoryUsed(), std::size_t{16 * 1024 * 1024});
    EXPECT_EQ(Run("local t = {} for i = 1, 1000 do t[i] = i end assert(#t == 1000)"), "");
    // The limit holds again for the next run.
    const tarn_test::FrozenScriptClock frozen;
    EXPECT_NE(Run("local t = {} for i = 1, 1e9 do t[i] = ('y'):rep(100000) .. i end").find("not enough memory"),
              std::string::npos);
}

// Incremental steps, as the program takes them once a frame, fare the same.
TEST_F(CollectGarbageTest, IncrementalStepsAtTheLimitNeverRaise)
{
    FillToTheLimitWithAShrinkPending();
    for (int step = 0; step < 1000 && m_Limits.GetMemoryUsed() > 16 * 1024 * 1024; ++step) {
        ASSERT_EQ(CollectGarbage(m_State, LUA_GCSTEP, 1), std::nullopt);
    }
    EXPECT_LT(m_Limits.GetMemoryUsed(), std::size_t{16 * 1024 * 1024});
    EXPECT_EQ(Run("assert(1 + 1 == 2)"), "");
}

// A step that fails all the same (here a finalizer that raises) gives its
// error to the caller and leaves the stack as it was.
TEST_F(CollectGarbageTest, AFailedStepGivesItsErrorAndLeavesTheStack)
{
    lua_newuserdata(m_State, 8);
    lua_newtable(m_State);
    lua_pushcfunction(m_State, [](lua_State* state) -> int { return luaL_error(state, "finalizer failed"); });
    lua_setfield(m_State, -2, "__gc");
    lua_setmetatable(m_State, -2);
    lua_pop(m_State, 1);
    lua_pushinteger(m_State, 7);
    const auto error = CollectGarbage(m_State, LUA_GCCOLLECT, 0);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("finalizer failed"), std::string::npos) << *error;
    EXPECT_EQ(lua_gettop(m_State), 1);
    EXPECT_EQ(lua_tointeger(m_State, 1), 7);
}

} // namespace middleware::lua
