/*
 * Checks calls from the interface into Lua: a short script fills a fresh state, a function is
 * called by its dotted name with GFxValue arguments, and the converted result and the Lua stack
 * depth are compared with what is expected. Failing calls end the program, so they run in a child
 * process. There the error is first recorded, then handed to the renderer as a stop request, and
 * only then turned into the exit code the parent checks.
 */
#include "app/ui/ExternalInterfaceHandler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/script/ScriptFatalExit.h"

namespace application {
namespace {

// A handler on a fresh state that ran the script; a value sits on the stack
// so that a call that loses or leaves values shows.
struct HandlerFixture {
    explicit HandlerFixture(const char* script)
        : m_Handler(halde::MakeRefCounted<ExternalInterfaceHandler>(LuaState::Create()))
    {
        LuaState& state = m_Handler->GetLuaState();
        // The leading '=' makes Lua show the chunk name as plain "test" in its messages.
        EXPECT_EQ(state.DoBuffer(script, std::strlen(script), "=test"), 0);
        lua_pushliteral(state.GetState(), "below");
    }
    int GetTop() const { return lua_gettop(m_Handler->GetLuaState().GetState()); }

    halde::HdRefCountablePtr<ExternalInterfaceHandler> m_Handler;
};

TEST(ExternalInterfaceHandlerTest, CallsFollowTheDottedPathAndConvertTheirResult)
{
    struct Case {
        const char* m_Script;
        const char* m_Method;
        std::vector<GFxValue> m_Args;
        GFxValue::Type m_Type;
        // Compared only when m_Type is kNumber; the 0.0 in the other rows is a filler. Likewise a
        // null m_String skips the text check.
        double m_Number;
        const char* m_String;
    };
    // A null of type const char*, unlike the bare nullptr in the row after it; x == nil in the
    // script shows that both arrive as nil.
    const char* nullText = nullptr;
    // A path that leads to no function gives undefined, while a function that returns nothing
    // gives null. The text '12' stays a string, and 0.1 comes back as the nearest float,
    // 0.10000000149..., not as the double passed in.
    const Case cases[] = {
        {"UI = {Menu = {Open = function(a, b) return a .. b end}}", "UI.Menu.Open", {GFxValue("x"), GFxValue("y")},
         GFxValue::kString, 0.0, "xy"},
        {"UI = {Menu = 5}", "UI.Menu.Open", {}, GFxValue::kUndefined, 0.0, nullptr},
        {"UI = 'text'", "UI.Menu.Open", {}, GFxValue::kUndefined, 0.0, nullptr},
        {"function f() end", "f", {}, GFxValue::kNull, 0.0, nullptr},
        {"function f() return '12' end", "f", {}, GFxValue::kString, 0.0, "12"},
        {"function f(x) return x end", "f", {GFxValue(0.1)}, GFxValue::kNumber, 0.100000001490116119384765625, nullptr},
        {"function f(x) return x == nil end", "f", {GFxValue(nullText)}, GFxValue::kBoolean, 0.0, nullptr},
        {"function f(x) return x == nil end", "f", {GFxValue(nullptr)}, GFxValue::kBoolean, 0.0, nullptr},
        {"function f(x) return not x end", "f", {GFxValue(false)}, GFxValue::kBoolean, 0.0, nullptr},
        {"function f(...) return select('#', ...) end", "f", {GFxValue(1.0), GFxValue(true), GFxValue("s")},
         GFxValue::kNumber, 3.0, nullptr},
        // Metamethods apply to every segment.
        {"A = setmetatable({}, {__index = function(_, k) return {g = function() return k end} end})", "A.B.g", {},
         GFxValue::kString, 0.0, "B"},
    };
    for (const Case& c : cases) {
        HandlerFixture fixture(c.m_Script);
        const int top = fixture.GetTop();
        const GFxValue result = fixture.m_Handler->CallLuaFunction(c.m_Method, c.m_Args.data(),
                                                                   static_cast<unsigned>(c.m_Args.size()));
        EXPECT_EQ(fixture.GetTop(), top) << c.m_Script;
        // Fatal, because the getters below are only meaningful for the matching type.
        ASSERT_EQ(result.GetType(), c.m_Type) << c.m_Script;
        if (c.m_Type == GFxValue::kNumber) {
            EXPECT_EQ(result.GetNumber(), c.m_Number) << c.m_Script;
        }
        if (c.m_Type == GFxValue::kBoolean) {
            // The boolean rows are written so that a correct conversion makes the script return
            // true, so no expected value is stored.
            EXPECT_TRUE(result.GetBool()) << c.m_Script;
        }
        if (c.m_String) {
            EXPECT_STREQ(result.GetString(), c.m_String) << c.m_Script;
        }
    }
    // Paths that could not be followed, such as UI.Menu.Open with Menu = 5, must not count as
    // script errors.
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
}

// A failing call is reported with its traceback and ends the program with
// 1 through the host's next check.
[[noreturn]] void CallAndCheck(const char* script, const char* method, const GFxValue& arg)
{
    HandlerFixture fixture(script);
    const int top = fixture.GetTop();
    const GFxValue result = fixture.m_Handler->CallLuaFunction(method, &arg, 1);
    // Exit code 3 marks a wrong result or an unbalanced stack, apart from 0 for a stop that was
    // not requested and the 1 the test expects.
    if (!result.IsUndefined() || fixture.GetTop() != top) std::exit(3);
    Renderer& renderer = Renderer::GetInstance();
    ScriptFatalExit::RequestIfRecorded(renderer);
    std::exit(renderer.IsFatalStopRequested() ? ScriptFatalExit::kExitCode : 0);
}

TEST(ExternalInterfaceHandlerDeathTest, AnErrorInTheCallIsReportedAndEndsTheProgram)
{
    // This style starts the test binary anew for each child instead of only forking, which holds
    // up when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* m_Script;
        GFxValue m_Arg;
        const char* m_Report;
    };
    const wchar_t* wide = L"w";
    // The rows cover an error raised in the script, results and arguments of unsupported types,
    // and a value that cannot be called. Each pattern is matched against the child's stderr, so
    // its spelling must equal the reported text: "interface" for results, "interfece" for
    // arguments.
    const Case cases[] = {
        {"function f() error('menu broke') end", GFxValue(1.0), "lua error:\n[^\n]*menu broke(.|\n)*stack"},
        {"function f() return {} end", GFxValue(1.0), "lua error:\n[^\n]*external interface not supported type"},
        {"function f() return print end", GFxValue(1.0), "lua error:\n[^\n]*external interface not supported type"},
        {"function f() end", GFxValue(), "lua error:\n[^\n]*external interfece not supported type"},
        {"function f() end", GFxValue(wide), "lua error:\n[^\n]*external interfece not supported type"},
        {"f = 5", GFxValue(1.0), "lua error:\n[^\n]*attempt to call"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(CallAndCheck(c.m_Script, "f", c.m_Arg), ::testing::ExitedWithCode(1), c.m_Report) << c.m_Script;
    }
}

} // namespace
} // namespace application
