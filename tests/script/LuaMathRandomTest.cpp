/*
 * Calls math.random and math.randomseed from small Lua chunks and compares the results with
 * GameRandom copies that are advanced by hand. MainRandom and StageRandom live outside the
 * fixture, so its constructor seeds before each test. A test copies a generator before its script
 * calls and then draws from the copy once per call, so a missed or extra draw shifts the sequence
 * and shows up as a mismatch. Evaluate carries values from Lua to C++ as text.
 */
#include "app/script/LuaMathRandom.h"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "app/script/GameRandom.h"
#include "app/script/LuaState.h"

namespace application {
namespace {

class LuaMathRandomTest : public ::testing::Test {
protected:
    // A fixed seed makes the sequences repeat from run to run and keeps a test independent of what
    // earlier tests drew. The members are built before this body runs, so m_Log already captures.
    LuaMathRandomTest() { SeedGameRandom(7); }

    // Runs "return <expression>" and gives the result as text, or the error
    // message prefixed with "error: ".
    std::string Evaluate(const std::string& expression)
    {
        lua_State* L = m_State->GetState();
        const std::string chunk = "return " + expression;
        // A failed load and a failed call both leave exactly one value, the message, so one pop
        // restores the stack in either case.
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        // lua_tostring turns a number into a string in place, so it works on a copy. For nil or a
        // table it gives null and the type name is used instead. The text is copied into result
        // before the pop, after which Lua may free it.
        lua_pushvalue(L, -1);
        const char* text = lua_tostring(L, -1);
        std::string result = text ? text : luaL_typename(L, -1);
        lua_pop(L, 2);
        return result;
    }

    // std::stod throws on text such as "error: ..." or "nil", so a failing expression fails the
    // test instead of passing as a number.
    double EvaluateNumber(const std::string& expression) { return std::stod(Evaluate(expression)); }

    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

// A twin of MainRandom predicts what the next call must give.
float NextUnit(GameRandom& twin) { return static_cast<float>(twin.Draw() >> 8) * (1.0f / 16777216.0f); }

TEST_F(LuaMathRandomTest, WithoutArgumentsGivesTheDrawAsA24BitFraction)
{
    GameRandom twin = MainRandom;
    for (int i = 0; i < 50; ++i) {
        // Lua's own number to text conversion keeps 14 significant digits; 17 are enough to get
        // the same double back, which the exact comparison needs.
        const double value = EvaluateNumber("string.format('%.17g', math.random())");
        EXPECT_EQ(value, static_cast<double>(NextUnit(twin)));
        EXPECT_GE(value, 0.0);
        // The shifted draw is at most 16777215, and 16777215 / 16777216 is 1 - 2^-24, so 1.0
        // itself is never reached.
        EXPECT_LE(value, 1.0 - std::ldexp(1.0, -24));
    }
}

TEST_F(LuaMathRandomTest, ArgumentForms)
{
    struct Case {
        const char* expression;
        const char* expected; // a result, or the start of an error message
    };
    const Case cases[] = {
        {"math.random(1)", "1"},
        {"math.random(4, 4)", "4"},
        {"math.random(-3, -3)", "-3"},
        {"math.random(0)", "error: [string \"test\"]:1: bad argument #1 to 'random' (interaval is empty)"},
        {"math.random(-5)", "error: [string \"test\"]:1: bad argument #1 to 'random' (interaval is empty)"},
        {"math.random(3, 2)", "error: [string \"test\"]:1: bad argument #2 to 'random' (interval is empty)"},
        {"math.random('x')", "error: [string \"test\"]:1: bad argument #1 to 'random' (number expected, got string)"},
        {"math.random(1, {})", "error: [string \"test\"]:1: bad argument #2 to 'random' (number expected, got table)"},
        {"math.random('1')", "1"},
        // A fraction is truncated toward zero.
        {"math.random(1.9)", "1"},
        // More than two arguments push nothing: the one result is the last
        // argument.
        {"math.random(1, 2, 'third')", "third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Copied anew for each case because the previous one moved MainRandom on. One Draw on the
        // copy gives the state that a single call must leave behind.
        GameRandom expectedAfter = MainRandom;
        expectedAfter.Draw();
        // The whole text is compared, so the wording and spelling of each message count, and they
        // differ between the one-argument and two-argument forms.
        EXPECT_EQ(Evaluate(c.expression), c.expected);
        // Every call, also a failing one, draws exactly once.
        EXPECT_EQ(MainRandom, expectedAfter);
    }
}

// The stage backgrounds' form: the same rules on StageRandom, except that
// three or more arguments raise an error; the gameplay generator stays put.
TEST_F(LuaMathRandomTest, StageFormDrawsFromTheStageGeneratorAndRefusesThreeArguments)
{
    lua_State* L = m_State->GetState();
    lua_getglobal(L, "math");
    // Replaces math.random in this fixture's own state. lua_setfield pops the function and the pop
    // after it removes the math table.
    lua_pushcfunction(L, &LuaStageMathRandom);
    lua_setfield(L, -2, "random");
    lua_pop(L, 1);
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"math.random(3, 3)", "3"},
        {"math.random(1)", "1"},
        {"math.random(0)", "error: [string \"test\"]:1: bad argument #1 to 'random' (interaval is empty)"},
        {"math.random(4, 2)", "error: [string \"test\"]:1: bad argument #2 to 'random' (interval is empty)"},
        {"math.random(1, 2, 3)", "error: [string \"test\"]:1: wrong number of arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const GameRandom mainBefore = MainRandom;
        GameRandom stageAfter = StageRandom;
        stageAfter.Draw();
        EXPECT_EQ(Evaluate(c.expression), c.expected);
        EXPECT_EQ(StageRandom, stageAfter);
        EXPECT_EQ(MainRandom, mainBefore);
    }
    GameRandom twin = StageRandom;
    for (int i = 0; i < 20; ++i) {
        const double value = EvaluateNumber("string.format('%.17g', math.random())");
        EXPECT_EQ(value, static_cast<double>(NextUnit(twin)));
        const double five = EvaluateNumber("math.random(5)");
        // math.random(5) drew once too. Without this discarded draw the twin would be one value
        // behind in the next round.
        NextUnit(twin);
        EXPECT_TRUE(five >= 1.0 && five <= 5.0 && five == std::floor(five)) << five;
    }
}

TEST_F(LuaMathRandomTest, IntervalsGiveEveryValueInsideAndNothingOutside)
{
    struct Case {
        const char* expression;
        int low;
        int high;
    };
    // With at most six values per interval, 600 calls leave practically no chance of missing one,
    // and the fixed seed makes the outcome the same on each run.
    const Case cases[] = {{"math.random(5, 10)", 5, 10}, {"math.random(6)", 1, 6}, {"math.random('6')", 1, 6},
                          {"math.random(-2, 1)", -2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::set<int> seen;
        for (int i = 0; i < 600; ++i) seen.insert(static_cast<int>(EvaluateNumber(c.expression)));
        // The set is sorted, so its ends are the lowest and highest results. Together with the
        // size, for example 10 - 5 + 1 = 6, this proves that there are no gaps.
        EXPECT_EQ(*seen.begin(), c.low);
        EXPECT_EQ(*seen.rbegin(), c.high);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1));
    }
}

TEST_F(LuaMathRandomTest, IntervalsFollowTheFloatFormula)
{
    GameRandom twin = MainRandom;
    for (int i = 0; i < 100; ++i) {
        const float r = NextUnit(twin);
        // The interval 5 to 10 has six values: r = 0.5 gives floor(3.0) + 5 = 8, and r just below
        // 1 gives floor(5.99...) + 5 = 10.
        EXPECT_EQ(EvaluateNumber("math.random(5, 10)"), std::floor(r * 6.0f) + 5.0f);
    }
}

TEST_F(LuaMathRandomTest, BoundsBeyondFloatPrecisionStayExact)
{
    // Lua numbers are doubles: a bound of 2^30 + 1 is exact and the result
    // stays inside the interval.
    for (int i = 0; i < 20; ++i) {
        // Floats near 2^30 are 128 apart, so a bound rounded to float would become 1073741824,
        // which lies below the interval.
        EXPECT_EQ(EvaluateNumber("math.random(1073741825, 1073741825)"), 1073741825.0);
        const double value = EvaluateNumber("math.random(1073741825, 1073741826)");
        EXPECT_TRUE(value == 1073741825.0 || value == 1073741826.0) << value;
    }
}

TEST_F(LuaMathRandomTest, RandomSeedRestartsBothGenerators)
{
    // A number, a numeric string and a fraction must all seed with 42; the fraction is cut.
    for (const char* seed : {"42", "'42'", "42.7"}) {
        SCOPED_TRACE(seed);
        // Moves MainRandom away from its seeded position, so the checks below depend on the
        // reseeding.
        Evaluate(std::string("math.random(100)"));
        // The chunk is called for exactly one result, and Lua fills a missing one with nil, so a
        // function that returns nothing reads as "nil".
        EXPECT_EQ(Evaluate(std::string("math.randomseed(") + seed + ")"), "nil");

        // MainRandom continues at the second value of a fresh generator,
        // StageRandom starts at its first.
        GameRandom fresh(42);
        GameRandom freshStage(42);
        fresh.Draw();
        EXPECT_EQ(EvaluateNumber("string.format('%.17g', math.random())"), static_cast<double>(NextUnit(fresh)));
        EXPECT_EQ(StageRandom.Draw(), freshStage.Draw());
    }
}

TEST_F(LuaMathRandomTest, RandomSeedLogsTheSeed)
{
    // Drops what the fixture's setup may have logged, since the whole list is compared below.
    m_Log.m_Lines.clear();
    Evaluate("math.randomseed(255)");
    // Once by randomseed, once by the reseeding itself.
    EXPECT_EQ(m_Log.m_Lines, (std::vector<std::string>{"[000000ff]\n", "[000000ff]\n"}));
}

TEST_F(LuaMathRandomTest, RandomSeedWithoutNumberSeedsFromTheClockOrFails)
{
    EXPECT_EQ(Evaluate("math.randomseed()"), "nil");
    EXPECT_EQ(Evaluate("math.randomseed(nil)"), "nil");
    EXPECT_EQ(Evaluate("math.randomseed('abc')"),
              "error: [string \"test\"]:1: bad argument #1 to 'randomseed' (number expected, got string)");
}

TEST_F(LuaMathRandomTest, StageVariantDrawsFromStageRandomOnly)
{
    lua_State* L = m_State->GetState();
    lua_getglobal(L, "math");
    lua_pushcfunction(L, &LuaStageMathRandom);
    lua_setfield(L, -2, "random");
    lua_pop(L, 1);
    const GameRandom main = MainRandom;
    GameRandom twin = StageRandom;
    for (int i = 0; i < 20; ++i) {
        const float r = NextUnit(twin);
        EXPECT_EQ(EvaluateNumber("math.random(5, 10)"), std::floor(r * 6.0f) + 5.0f);
    }
    EXPECT_EQ(MainRandom, main);
    // The twin made 20 draws, so equality shows that the 20 calls drew exactly once each.
    EXPECT_EQ(StageRandom, twin);
}

} // namespace
} // namespace application
