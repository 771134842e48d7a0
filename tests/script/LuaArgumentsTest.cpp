/*
 * Checks how script arguments are turned into native values, by calling LuaArguments from real Lua
 * code and comparing texts. Small native probes, registered as the Lua table Probe, each pass
 * their arguments to one reader and hand the result back to Lua. The fixture's Call runs an
 * expression against that table under pcall and folds value or error into one string, which the
 * tests match exactly, Lua's message included. The getter-setter probe alone keeps something
 * between calls, in a file-level flag.
 */
#include "app/script/LuaArguments.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/script/LuaState.h"

namespace application {
namespace {

// Each probe reads its first argument one way and returns what it read.
int ProbeOptInteger(LuaStack& stack)
{
    // The fallback -7 differs from the 0 that NaN reads as, so a row shows which of the two
    // happened.
    lua_pushnumber(stack.GetState(), LuaArguments::OptInteger(stack, 1, -7));
    return 1;
}
int ProbeStrictInteger(LuaStack& stack)
{
    // There is no fallback here: a missing argument and an explicit nil both raise the argument
    // error, where OptInteger gives its default for both.
    lua_pushnumber(stack.GetState(), LuaArguments::StrictInteger(stack, 1));
    return 1;
}
int ProbeLenientText(LuaStack& stack)
{
    const std::string_view text = LuaArguments::LenientText(stack, 1);
    // Brackets show the empty text apart from nil; the type afterwards shows
    // whether a number was converted in place.
    const std::string shown = "[" + std::string(text) + "]" + luaL_typename(stack.GetState(), 1);
    lua_pushlstring(stack.GetState(), shown.data(), shown.size());
    return 1;
}
int ProbeOptNumber(LuaStack& stack)
{
    // 0.25 is exact in binary, so the default prints unchanged although it passes through float.
    lua_pushnumber(stack.GetState(), LuaArguments::OptNumber(stack, 1, 0.25f));
    return 1;
}
int ProbeLenientNumber(LuaStack& stack)
{
    lua_pushnumber(stack.GetState(), LuaArguments::LenientNumber(stack, 1));
    return 1;
}
int ProbeLenientInteger(LuaStack& stack)
{
    lua_pushnumber(stack.GetState(), LuaArguments::LenientInteger(stack, 1));
    return 1;
}
int ProbeFlag(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), LuaArguments::Flag(stack, 1));
    return 1;
}
int ProbeString(LuaStack& stack)
{
    lua_pushstring(stack.GetState(), LuaArguments::String(stack, 1));
    return 1;
}
int ProbeOption(LuaStack& stack)
{
    static const char* const kNames[] = {"", "JUMP", "FORWARD", nullptr};
    // The result is the position in the null-terminated list: no argument selects the default "",
    // which is entry 0, and 'FORWARD' gives 2. The match is exact, so 'JUMPX' and 'jump' are both
    // refused.
    lua_pushnumber(stack.GetState(), LuaArguments::Option(stack, 1, "", kNames));
    return 1;
}
int ProbeSetCount(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 2);
    // The count is read before the result is pushed, so it is 2 both for a call without arguments
    // (padded) and for one with four (cut).
    lua_pushnumber(stack.GetState(), lua_gettop(stack.GetState()));
    return 1;
}
// At file level because a probe is a plain function pointer and cannot reach the fixture. It
// outlives a test, so a test that uses it must set it first.
bool s_Stored = false;
int ProbeGetSet(LuaStack& stack) { return LuaArguments::GetSetFlag(stack, s_Stored); }

class LuaArgumentsTest : public ::testing::Test {
protected:
    LuaArgumentsTest()
    {
        // The pair of null pointers ends the list, so new probes go before it. The names are the
        // ones the expressions call as Probe.Name.
        const LuaFunctionEntry entries[] = {
            {"OptInteger", &ProbeOptInteger},       {"OptNumber", &ProbeOptNumber},
            {"LenientNumber", &ProbeLenientNumber}, {"LenientInteger", &ProbeLenientInteger},
            {"Flag", &ProbeFlag},                   {"String", &ProbeString},
            {"Option", &ProbeOption},               {"SetCount", &ProbeSetCount},
            {"GetSet", &ProbeGetSet},               {"StrictInteger", &ProbeStrictInteger},
            {"LenientText", &ProbeLenientText},     {nullptr, nullptr},
        };
        m_State->Register("Probe", entries);
        // Drops whatever registration left on the stack, so that Call starts from an empty one.
        lua_settop(L, 0);
    }

    // The call's result as Lua's tostring gives it, or
    // "error: " and Lua's message.
    std::string Call(const std::string& call)
    {
        // The expression is pasted in twice and so runs twice: the first run supplies the value or
        // message, the second only pcall's success flag. It must therefore give the same outcome
        // both times. A probe must also return a value, since tostring raises an error when select
        // passes it nothing. The chunk stays on one line, which is why the expected errors start
        // with "probe:1:".
        const std::string chunk = "return tostring(select(2, pcall(function() return " + call + " end))) .. "
                                  "'|' .. tostring((pcall(function() return " + call + " end)))";
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=probe"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        // Copied into a std::string before the stack is cleared, because Lua may free the text
        // once it is off the stack.
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        // The last bar is the separator, since a value or message could hold one of its own:
        // "7|true" gives "7". If the chunk itself failed and its message has no bar, rfind gives
        // npos, bar + 1 wraps to 0, and the whole message comes back as an error.
        const std::size_t bar = text.rfind('|');
        const bool ok = text.substr(bar + 1) == "true";
        return ok ? text.substr(0, bar) : "error: " + text.substr(0, bar);
    }

    // Must stay declared before L, whose initialiser uses it. It keeps the state alive for as long
    // as L is used, and each test gets a state of its own.
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    lua_State* L = m_State->GetState();
};

struct ArgumentCase {
    // A Lua expression without "return", because Call adds that.
    const char* m_Call;
    const char* m_Result;
};

TEST_F(LuaArgumentsTest, ArgumentListsGiveTheseValuesOrLuasErrors)
{
    // The rows share one state but do not depend on their order: none calls GetSet, and Call
    // empties the stack each time. Integer readers cut towards zero (-2.9 gives -2), hold 1e30 at
    // the largest 32-bit int and read NaN as 0.
    const ArgumentCase cases[] = {
        {"Probe.OptInteger()", "-7"},
        {"Probe.OptInteger(nil)", "-7"},
        {"Probe.OptInteger(2.9)", "2"},
        {"Probe.OptInteger(-2.9)", "-2"},
        {"Probe.OptInteger('12')", "12"},
        {"Probe.OptInteger(1e30)", "2147483647"},
        {"Probe.OptInteger(0/0)", "0"},
        {"Probe.OptInteger({})", "error: probe:1: bad argument #1 to 'OptInteger' (number expected, got table)"},
        {"Probe.OptInteger(true)", "error: probe:1: bad argument #1 to 'OptInteger' (number expected, got boolean)"},
        {"Probe.OptInteger('x')", "error: probe:1: bad argument #1 to 'OptInteger' (number expected, got string)"},
        {"Probe.OptNumber()", "0.25"},
        // Rounded to float: 0.1 reads as the float nearest to it.
        {"Probe.OptNumber(0.1)", "0.10000000149012"},
        {"Probe.OptNumber('1.5')", "1.5"},
        {"Probe.OptNumber(false)", "error: probe:1: bad argument #1 to 'OptNumber' (number expected, got boolean)"},
        {"Probe.LenientNumber(1.5)", "1.5"},
        {"Probe.LenientNumber(' 3 ')", "3"},
        {"Probe.LenientNumber('abc')", "0"},
        {"Probe.LenientNumber({})", "0"},
        {"Probe.LenientNumber()", "0"},
        {"Probe.LenientInteger(-3.7)", "-3"},
        {"Probe.LenientInteger(true)", "0"},
        {"Probe.Flag()", "false"},
        {"Probe.Flag(nil)", "false"},
        {"Probe.Flag(false)", "false"},
        {"Probe.Flag(0)", "true"},
        {"Probe.Flag('')", "true"},
        {"Probe.String('abc')", "abc"},
        {"Probe.String(12)", "12"},
        {"Probe.String()", "error: probe:1: bad argument #1 to 'String' (string expected, got no value)"},
        {"Probe.String({})", "error: probe:1: bad argument #1 to 'String' (string expected, got table)"},
        {"Probe.Option()", "0"},
        {"Probe.Option('FORWARD')", "2"},
        {"Probe.Option('JUMPX')", "error: probe:1: bad argument #1 to 'Option' (invalid option 'JUMPX')"},
        {"Probe.Option('jump')", "error: probe:1: bad argument #1 to 'Option' (invalid option 'jump')"},
        {"Probe.StrictInteger(7.9)", "7"},
        {"Probe.StrictInteger(-7.9)", "-7"},
        {"Probe.StrictInteger('0x1F')", "31"},
        {"Probe.StrictInteger(' 12 ')", "12"},
        {"Probe.StrictInteger(1e30)", "2147483647"},
        {"Probe.StrictInteger(0/0)", "0"},
        {"Probe.StrictInteger()",
         "error: probe:1: bad argument #1 to 'StrictInteger' (number expected, got no value)"},
        {"Probe.StrictInteger(nil)", "error: probe:1: bad argument #1 to 'StrictInteger' (number expected, got nil)"},
        {"Probe.StrictInteger('x')",
         "error: probe:1: bad argument #1 to 'StrictInteger' (number expected, got string)"},
        {"Probe.StrictInteger(false)",
         "error: probe:1: bad argument #1 to 'StrictInteger' (number expected, got boolean)"},
        {"Probe.LenientText('a b')", "[a b]string"},
        {"Probe.LenientText(12)", "[12]string"},
        {"Probe.LenientText(-7.5)", "[-7.5]string"},
        {"Probe.LenientText()", "[]no value"},
        {"Probe.LenientText(nil)", "[]nil"},
        {"Probe.LenientText(true)", "[]boolean"},
        {"Probe.LenientText({})", "[]table"},
        {"Probe.LenientText('')", "[]string"},
        {"Probe.SetCount()", "2"},
        {"Probe.SetCount(1, 2, 3, 4)", "2"},
    };
    for (const ArgumentCase& entry : cases) EXPECT_EQ(Call(entry.m_Call), entry.m_Result) << entry.m_Call;
}

TEST_F(LuaArgumentsTest, GetterSetterStoresTheTruthOfItsFirstArgumentOnly)
{
    s_Stored = false;
    EXPECT_EQ(Call("Probe.GetSet()"), "false");
    // The shown value comes from the first of Call's two runs, when the flag was still false, so
    // "true" proves that the setter returns the new value and not the old one. The second
    // argument, false, has no effect.
    EXPECT_EQ(Call("Probe.GetSet(1, false)"), "true");
    EXPECT_TRUE(s_Stored);
    EXPECT_EQ(Call("Probe.GetSet()"), "true");
    // An explicit nil counts as an argument and stores false, unlike the empty call above, which
    // only reads.
    EXPECT_EQ(Call("Probe.GetSet(nil)"), "false");
    EXPECT_FALSE(s_Stored);
}

} // namespace
} // namespace application
