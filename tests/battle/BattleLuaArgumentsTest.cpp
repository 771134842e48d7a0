/*
 * Checks how arguments from Lua scripts are converted, defaulted or refused, and how numeric
 * results are handed back. Call wraps an expression in a protected Lua chunk, which calls a probe
 * registered in the table Probe. The probe reads its argument through one BattleLuaArguments
 * reader and pushes what it got, and the test compares the text Lua makes of the result or of the
 * error. A fresh Lua state for each test keeps the cases of one test away from the other.
 */
#include "app/battle/lua/BattleLuaArguments.h"

#include <string>

#include <gtest/gtest.h>

#include "app/script/LuaState.h"

namespace application {
namespace {

// Each probe reads its first argument one way and returns what it read.
int ProbeInteger(LuaStack& stack)
{
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::Integer(stack, 1));
    return 1;
}
int ProbeNegatives(LuaStack& stack)
{
    // The default of 5 can be told apart from the -1 that stands for negative input.
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::OptIntegerNegativesMinusOne(stack, 1, 5));
    return 1;
}
int ProbeNumber(LuaStack& stack)
{
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::Number(stack, 1));
    return 1;
}
int ProbeSide(LuaStack& stack)
{
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::Side(stack, 1));
    return 1;
}
int ProbeStrictSide(LuaStack& stack)
{
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::StrictSide(stack, 1));
    return 1;
}
int ProbeOptStrictSide(LuaStack& stack)
{
    // The 1 after the index is the default side, so a missing argument gives 1 and an explicit 0
    // still gives 0.
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::OptStrictSide(stack, 1, 1));
    return 1;
}
int ProbeRange(LuaStack& stack)
{
    // Both bounds belong to the range: 9 passes and 10 raises.
    BattleLuaArguments::PushNumber(stack, BattleLuaArguments::IntegerInRange(stack, 1, 0, 9));
    return 1;
}
// A score at the counters' cap.
int ProbeScore(LuaStack& stack)
{
    // No argument is read here, so any rounding seen in the result comes from PushNumber alone.
    BattleLuaArguments::PushNumber(stack, std::int32_t{99999999});
    return 1;
}
int ProbePresent(LuaStack& stack)
{
    // Looks at the second argument, so callers pass a filler first. It pushes a boolean itself,
    // since PushNumber is for numbers.
    lua_pushboolean(stack.GetState(), BattleLuaArguments::IsPresent(stack, 2) ? 1 : 0);
    return 1;
}

class BattleLuaArgumentsTest : public ::testing::Test {
protected:
    BattleLuaArgumentsTest()
    {
        // The names given here are the ones Lua quotes in its error messages, so the expected
        // texts depend on them. The pair of null pointers ends the list.
        const LuaFunctionEntry entries[] = {
            {"Integer", &ProbeInteger},   {"Negatives", &ProbeNegatives},     {"Number", &ProbeNumber},
            {"Side", &ProbeSide},         {"StrictSide", &ProbeStrictSide},   {"OptStrictSide", &ProbeOptStrictSide},
            {"Range", &ProbeRange},       {"Present", &ProbePresent},         {"Score", &ProbeScore},
            {nullptr, nullptr},
        };
        m_State->Register("Probe", entries);
        lua_settop(L, 0);
    }

    // The call's result as Lua's tostring gives it, or "error: " and Lua's
    // message.
    std::string Call(const std::string& call)
    {
        // The inner pcall turns an error raised by a probe into an ordinary string result, so the
        // outer call is expected to succeed either way. The chunk name "=probe" and the single
        // line give the "probe:1:" at the start of each message.
        const std::string chunk = "local ok, r = pcall(function() return " + call +
                                  " end) if ok then return tostring(r) end return 'error: ' .. tostring(r)";
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=probe"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        // The text is copied before the stack is cleared, because Lua may free a string once
        // nothing refers to it.
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }

    // Must stay declared before L, whose initializer reads it; members are initialized in the
    // order of declaration.
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    lua_State* L = m_State->GetState();
};

struct ArgumentCase {
    const char* m_Call;
    const char* m_Result;
};

TEST_F(BattleLuaArgumentsTest, ArgumentKindsGiveTheseValuesOrLuasErrors)
{
    // Fractions are cut toward zero, and for OptIntegerNegativesMinusOne that happens before the
    // sign is looked at: -0.5 becomes 0, not -1. A nil counts as missing where there is a default,
    // but IsPresent reports it as given. Side wraps 3 and -1 to 1, while the strict readers raise.
    const ArgumentCase cases[] = {
        {"Probe.Integer('12')", "12"},
        {"Probe.Integer(2.9)", "2"},
        {"Probe.Integer(-2.9)", "-2"},
        {"Probe.Integer({})", "error: probe:1: bad argument #1 to 'Integer' (number expected, got table)"},
        {"Probe.Integer(nil)", "error: probe:1: bad argument #1 to 'Integer' (number expected, got nil)"},
        {"Probe.Integer()", "error: probe:1: bad argument #1 to 'Integer' (number expected, got no value)"},
        {"Probe.Negatives()", "5"},
        {"Probe.Negatives(nil)", "5"},
        {"Probe.Negatives(-7)", "-1"},
        {"Probe.Negatives(-0.5)", "0"},
        {"Probe.Negatives(3)", "3"},
        {"Probe.Negatives('x')", "error: probe:1: bad argument #1 to 'Negatives' (number expected, got string)"},
        {"Probe.Number('1.5')", "1.5"},
        // Read as float: 0.1 comes back as the float nearest to it.
        {"Probe.Number(0.1)", "0.10000000149012"},
        {"Probe.Number(true)", "error: probe:1: bad argument #1 to 'Number' (number expected, got boolean)"},
        {"Probe.Side(3)", "1"},
        {"Probe.Side(2)", "0"},
        {"Probe.Side(-1)", "1"},
        {"Probe.StrictSide(1)", "1"},
        {"Probe.StrictSide(2)", "error: probe:1: bad argument #1 to 'StrictSide' (side must be 0 or 1)"},
        {"Probe.StrictSide(-1)", "error: probe:1: bad argument #1 to 'StrictSide' (side must be 0 or 1)"},
        {"Probe.OptStrictSide()", "1"},
        {"Probe.OptStrictSide(0)", "0"},
        {"Probe.OptStrictSide(3)", "error: probe:1: bad argument #1 to 'OptStrictSide' (side must be 0 or 1)"},
        {"Probe.Range(9)", "9"},
        {"Probe.Range(10)", "error: probe:1: bad argument #1 to 'Range' (0 to 9 expected)"},
        {"Probe.Present(1)", "false"},
        {"Probe.Present(1, nil)", "true"},
    };
    for (const ArgumentCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

TEST_F(BattleLuaArgumentsTest, NumericResultsReachTheScriptsAsFloats)
{
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and comes back as
    // 16777216. Small values such as -5 are unchanged.
    const ArgumentCase cases[] = {
        {"Probe.Score()", "100000000"},
        {"Probe.Integer(99999999)", "100000000"},
        {"Probe.Integer(16777217)", "16777216"},
        {"Probe.Integer(-5)", "-5"},
    };
    for (const ArgumentCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

} // namespace
} // namespace application
