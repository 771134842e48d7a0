// The script limits that every Lua state shares: the instruction budget per
// outermost run that pcall cannot swallow, the wall-clock bound, memory.
#include "middleware/lua/ScriptLimits.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "HeapRealloc.h"

#include "middleware/lua/BoundedStringLibrary.h"
#include "middleware/lua/CollectGarbage.h"
#include "tarn_test/FrozenScriptClock.h"

namespace middleware::lua {
namespace {

int g_SpentCount = 0;
void CountSpent(const char*) noexcept { ++g_SpentCount; }

class ScriptLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_SpentCount = 0;
        m_State = m_Limits.NewState();
        luaL_openlibs(m_State);
        InstallBoundedStringLibrary(m_State);
    }
    void TearDown() override { lua_close(m_State); }

    // Runs a chunk protected and returns its error ("" without one).
    std::string Run(const std::string& chunk)
    {
        std::string error;
        if (luaL_loadstring(m_State, chunk.c_str()) != 0 || lua_pcall(m_State, 0, 0, 0) != 0) {
            error = lua_tostring(m_State, -1) ? lua_tostring(m_State, -1) : "(error object)";
            lua_pop(m_State, 1);
        }
        return error;
    }

    std::string RunAlone(const std::string& chunk)
    {
        const ScriptRun run(m_State);
        return Run(chunk);
    }

    ScriptLimits m_Limits{32 * 1024 * 1024, &HeapRealloc, nullptr, &CountSpent};
    lua_State* m_State = nullptr;
};

bool Says(const std::string& error, const char* message) { return error.find(message) != std::string::npos; }

// Endless loops, however a script wraps them, end as the budget's error; the
// state then runs the next run with a fresh budget.
TEST_F(ScriptLimitsTest, AnEndlessLoopEndsAsAnErrorThatPcallCannotSwallow)
{
    const char* const loops[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "local function f() while true do pcall(f) end end f()",
        "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) end end) co()",
        "for i = 1, 10 do pcall(error, 'x') end while true do local ok = pcall(function() for i = 1, 1e12 do end end) end",
        "string.gsub(string.rep('x', 100), 'x', function() while true do end end)",
        "table.sort({3, 2, 1, 5, 4}, function(a, b) while true do pcall(function() while true do end end) end end)",
    };
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        g_SpentCount = 0;
        // Either bound may come first: a loop that throws at every turn runs
        // few instructions a second.
        EXPECT_TRUE(Says(RunAlone(loop), "script ran too long"));
        EXPECT_EQ(g_SpentCount, 1);
        EXPECT_EQ(RunAlone("local n = 0 for i = 1, 100000 do n = n + i end assert(n == 5000050000)"), "");
    }
}

// A run nested in another (native code called by a script that runs Lua
// again) spends the same budget; the next outermost run starts afresh.
TEST_F(ScriptLimitsTest, ANestedRunSpendsTheOuterRunsBudget)
{
    lua_pushcfunction(m_State, [](lua_State* L) {
        const ScriptRun nested(L);
        lua_pushvalue(L, 1);
        lua_call(L, 0, 0);
        return 0;
    });
    lua_setglobal(m_State, "native");
    // Each nested call would fit the budget alone, all together do not.
    const std::string error = RunAlone("for i = 1, 200 do native(function() for j = 1, 1000000 do end end) end");
    EXPECT_TRUE(Says(error, ScriptLimits::kSpentMessage)) << error;
    EXPECT_EQ(RunAlone("for i = 1, 20 do native(function() for j = 1, 1000000 do end end) end"), "");
    // A run of every state of the thread works the same way.
    const ScriptRun outer;
    EXPECT_EQ(Run("for j = 1, 1000000 do end"), "");
    EXPECT_TRUE(Says(Run("for i = 1, 200 do native(function() for j = 1, 1000000 do end end) end"),
                     ScriptLimits::kSpentMessage));
    // Still the same run: spent until it ends.
    EXPECT_TRUE(Says(Run("for j = 1, 10000 do end"), ScriptLimits::kSpentMessage));
}

// Runs on a shared budget, each on a state of its own, spend it together:
// each would fit alone, the third finds it spent; a fresh budget starts
// afresh. The time they took carries on too.
TEST(SharedBudgetTest, RunsInTurnOnOwnStatesSpendOneBudget)
{
    const auto runOnFreshState = [](SharedBudget& budget, const char* chunk) {
        ScriptLimits limits(32 * 1024 * 1024, &HeapRealloc);
        lua_State* L = limits.NewState();
        luaL_openlibs(L);
        std::string error;
        {
            const ScriptRun run(L, budget);
            if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        }
        lua_close(L);
        return error;
    };
    const std::string spend =
        "for i = 1, " + std::to_string(ScriptLimits::kInstructionBudget * 4 / 10) + " do end";
    SharedBudget budget;
    EXPECT_EQ(runOnFreshState(budget, spend.c_str()), "");
    EXPECT_GE(budget.m_Used, ScriptLimits::kInstructionBudget * 4 / 10 - ScriptLimits::kHookInterval);
    EXPECT_EQ(runOnFreshState(budget, spend.c_str()), "");
    EXPECT_TRUE(Says(runOnFreshState(budget, spend.c_str()), ScriptLimits::kBudgetMessage));
    SharedBudget fresh;
    EXPECT_EQ(runOnFreshState(fresh, spend.c_str()), "");
    // Time spent by earlier runs counts against the wall clock.
    SharedBudget late;
    late.m_Elapsed = ScriptLimits::kWallClockBound;
    EXPECT_TRUE(Says(runOnFreshState(late, "for i = 1, 100000 do end"), ScriptLimits::kWallClockMessage));
}

// Lua that native code runs without opening a run still has the budget,
// until a run ends on the thread.
TEST_F(ScriptLimitsTest, LuaRunOutsideAnyRunStillHasTheBudget)
{
    EXPECT_TRUE(Says(Run("while true do pcall(function() while true do end end) end"), ScriptLimits::kSpentMessage));
    EXPECT_TRUE(Says(Run("for i = 1, 10000 do end"), ScriptLimits::kSpentMessage));
    { const ScriptRun ended; }
    EXPECT_EQ(Run("for i = 1, 10000 do end"), "");
}

TEST_F(ScriptLimitsTest, MemoryBeyondTheLimitIsAnError)
{
    // Copies of one long string, each a byte shorter: strings of one length
    // that the string hash cannot tell apart would be compared whole as each
    // is made. The wall clock stands still, so memory is met first however
    // slow the machine.
    const tarn_test::FrozenScriptClock frozen;
    const std::string error =
        RunAlone("local t, x = {}, string.rep('x', 100000) for i = 1, 1e9 do t[i] = x:sub(i) end");
    EXPECT_TRUE(Says(error, "not enough memory")) << error;
    EXPECT_EQ(CollectGarbage(m_State, LUA_GCCOLLECT, 0), std::nullopt);
    EXPECT_LT(m_Limits.GetMemoryUsed(), std::size_t{1024 * 1024});
    EXPECT_EQ(RunAlone("local t = {} for i = 1, 1000 do t[i] = i end"), "");
}

// The raw allocation gets its owner's context and may refuse a block below
// the state's limit (as the kit's per-view accounts do): the refusal is a
// memory error of the run, and the state's count stays true.
struct CappedAllocation {
    std::size_t m_Cap;
    std::size_t m_Held = 0;
};

void* ReallocCapped(void* context, void* block, std::size_t oldSize, std::size_t newSize) noexcept
{
    auto* capped = static_cast<CappedAllocation*>(context);
    if (newSize > oldSize && capped->m_Held - oldSize + newSize > capped->m_Cap) return nullptr;
    void* grown = HeapRealloc(nullptr, block, oldSize, newSize);
    if (grown || newSize == 0) capped->m_Held = capped->m_Held - oldSize + newSize;
    return grown;
}

TEST(ScriptLimitsAllocationTest, TheRawAllocationGetsItsContextAndMayRefuse)
{
    CappedAllocation capped{2 * 1024 * 1024};
    ScriptLimits limits{32 * 1024 * 1024, &ReallocCapped, &capped};
    lua_State* state = limits.NewState();
    luaL_openlibs(state);
    EXPECT_EQ(limits.GetMemoryUsed(), capped.m_Held);
    {
        const ScriptRun run(state);
        ASSERT_EQ(luaL_loadstring(state, "local t = {} for i = 1, 1e9 do t[i] = {} end"), 0);
        EXPECT_EQ(lua_pcall(state, 0, 0, 0), LUA_ERRMEM);
        lua_pop(state, 1);
    }
    lua_gc(state, LUA_GCCOLLECT, 0);
    EXPECT_EQ(limits.GetMemoryUsed(), capped.m_Held);
    EXPECT_LT(capped.m_Held, std::size_t{1024 * 1024});
    lua_close(state);
    EXPECT_EQ(capped.m_Held, 0u);
}

// Strings that collide in Lua's string hash make each new string cost more
// than the one before, with few instructions: the wall clock ends the run.
TEST_F(ScriptLimitsTest, StringsThatCollideInTheHashMeetTheWallClockBound)
{
    ScriptLimits roomy{1024u * 1024 * 1024, &HeapRealloc};
    lua_State* state = roomy.NewState();
    luaL_openlibs(state);
    InstallBoundedStringLibrary(state);
    const ScriptRun run(state);
    ASSERT_EQ(luaL_loadstring(state, "local t = {} local x = string.rep('x', 1000)\n"
                                     "for i = 1, 1e9 do t[i] = x .. i end"),
              0);
    ASSERT_NE(lua_pcall(state, 0, 0, 0), 0);
    EXPECT_TRUE(Says(lua_tostring(state, -1), ScriptLimits::kWallClockMessage)) << lua_tostring(state, -1);
    lua_close(state);
}

} // namespace
} // namespace middleware::lua
