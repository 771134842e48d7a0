/*
 * Tests LuaState from creation to teardown of a call: which libraries a new state offers, how
 * Register binds native functions into tables, how chunks are compiled and run, and how errors are
 * reported. Failures are checked in three places at once: the returned status, the captured log
 * lines and what is left on the stack. Errors outside a protected call must surface as
 * LuaUnprotectedError. The last test covers the allocator without a state.
 */
#include "app/script/LuaState.h"

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "app/script/LuaUnprotectedError.h"

namespace application {
namespace {

using testing::ElementsAre;

int Seven(LuaStack& stack)
{
    lua_pushinteger(stack.GetState(), 7);
    return 1;
}

int Eight(LuaStack& stack)
{
    lua_pushinteger(stack.GetState(), 8);
    return 1;
}

class LuaStateTest : public ::testing::Test {
protected:
    // Gives back DoBuffer's status. A null name is allowed and shows up in messages as "?".
    int Run(const std::string& code, const char* name = "Test")
    {
        return m_State->DoBuffer(code.data(), code.size(), name);
    }

    // The result of an expression as text ("nil", "table", ... for values
    // that are not strings or numbers).
    std::string Evaluate(const std::string& expression)
    {
        lua_State* L = m_State->GetState();
        const std::string chunk = "return " + expression;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "eval"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        // Booleans are tested first, since lua_tostring gives null for them. Numbers count as
        // strings here, so 3 becomes "3".
        std::string result = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                             : lua_isstring(L, -1) ? lua_tostring(L, -1)
                                                   : luaL_typename(L, -1);
        lua_pop(L, 1);
        return result;
    }

    int Top() const { return lua_gettop(m_State->GetState()); }

    // Declared before the state, so that lines logged during its creation and destruction are
    // captured too.
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

TEST_F(LuaStateTest, OpensTheListedLibrariesOnly)
{
    EXPECT_EQ(Top(), 0);
    // The fixture's pointer is the sole owner; creation must not leave an extra reference.
    EXPECT_EQ(m_State->GetRefCount(), 1);
    struct Case {
        const char* expression;
        const char* type;
    };
    const Case cases[] = {
        {"print", "function"},           {"package", "table"},          {"table.insert", "function"},
        {"string.format", "function"},   {"math.floor", "function"},    {"debug.traceback", "function"},
        {"debug.getinfo", "function"},   {"coroutine.yield", "function"}, {"require", "function"},
        {"io", "nil"},                   {"os", "nil"},                 {"package.loadlib", "nil"},
        {"debug.setmetatable", "nil"},   {"debug.setupvalue", "nil"},   {"debug.setlocal", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Evaluate("type(" + std::string(c.expression) + ")"), c.type) << c.expression;
    // Of the module searchers only the preload table and Lua files remain.
    EXPECT_EQ(Evaluate("#package.loaders"), "2");
    EXPECT_EQ(Evaluate("package.loaded.string == string"), "true");
}

TEST_F(LuaStateTest, RegisterBindsFunctionsIntoANamedGlobalTable)
{
    const LuaFunctionEntry entries[] = {{"Seven", &Seven}, {"Eight", &Eight}, {nullptr, nullptr}};
    m_State->Register("Lib", entries);
    // Register leaves the library table on the stack, which is why its calls in these tests are
    // followed by a pop.
    EXPECT_EQ(Top(), 1);
    EXPECT_TRUE(lua_istable(m_State->GetState(), -1));
    lua_pop(m_State->GetState(), 1);

    EXPECT_EQ(Evaluate("Lib.Seven() + Lib.Eight()"), "15");
    EXPECT_EQ(Evaluate("package.loaded.Lib == Lib"), "true");
    // The same name again adds to the same table.
    const LuaFunctionEntry more[] = {{"Again", &Seven}, {nullptr, nullptr}};
    m_State->Register("Lib", more);
    lua_pop(m_State->GetState(), 1);
    // Again gives 7 and Eight, from the first call, still gives 8, so the sum shows that the older
    // entries survived.
    EXPECT_EQ(Evaluate("Lib.Again() + Lib.Eight()"), "15");
    // Dotted names make nested tables.
    m_State->Register("Outer.Inner", entries);
    lua_pop(m_State->GetState(), 1);
    EXPECT_EQ(Evaluate("Outer.Inner.Seven()"), "7");
}

TEST_F(LuaStateTest, RegisterStopsAtTheFirstNullNameOrFunction)
{
    const LuaFunctionEntry nullFunction[] = {{"Seven", nullptr}, {"Eight", &Eight}, {nullptr, nullptr}};
    m_State->Register("Empty", nullFunction);
    lua_pop(m_State->GetState(), 1);
    EXPECT_EQ(Evaluate("type(Empty)"), "table");
    // The first entry already ends the list, so the table exists but holds nothing, and Eight
    // after it is skipped.
    EXPECT_EQ(Evaluate("next(Empty)"), "nil");

    // The null name ends the list although its function is set, and the complete entry after it
    // must not be bound.
    const LuaFunctionEntry nullName[] = {{"Seven", &Seven}, {nullptr, &Eight}, {"Eight", &Eight}};
    m_State->Register("Short", nullName);
    lua_pop(m_State->GetState(), 1);
    EXPECT_EQ(Evaluate("type(Short.Seven)"), "function");
    EXPECT_EQ(Evaluate("type(Short.Eight)"), "nil");
}

TEST_F(LuaStateTest, RegisterWithoutNameFillsTheTableOnTop)
{
    lua_State* L = m_State->GetState();
    lua_newtable(L);
    // lua_setglobal pops the copy, so the table itself stays on top for Register to fill.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "Mine");
    const LuaFunctionEntry entries[] = {{"Seven", &Seven}, {nullptr, nullptr}};
    m_State->Register(nullptr, entries);
    EXPECT_EQ(Top(), 1);
    lua_pop(L, 1);
    EXPECT_EQ(Evaluate("Mine.Seven()"), "7");
    // Without a name the functions go into that table alone: no global function appears, and
    // package.loaded gets no entry.
    EXPECT_EQ(Evaluate("type(Seven)"), "nil");
    EXPECT_EQ(Evaluate("rawget(package.loaded, 'Mine')"), "nil");
}

TEST_F(LuaStateTest, RegisterRaisesModuleNameConflict)
{
    // A number in the place of the outer table, so the path Taken.Lib cannot be followed.
    Run("Taken = 5");
    const LuaFunctionEntry entries[] = {{"Seven", &Seven}, {nullptr, nullptr}};
    // Raised outside any protected call: reported, then thrown.
    EXPECT_THROW(m_State->Register("Taken.Lib", entries), LuaUnprotectedError);
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("lua error:\nmodule name conflict\n"));
}

TEST_F(LuaStateTest, DoBufferRunsAChunkAndLeavesTheStackAsFound)
{
    lua_State* L = m_State->GetState();
    // A value below the call, which DoBuffer must neither use nor remove.
    lua_pushinteger(L, 99);
    EXPECT_EQ(Run("x = 1 + 2"), 0);
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(Evaluate("x"), "3");
    EXPECT_TRUE(m_Log.m_Lines.empty());

    lua_settop(L, 0);
    EXPECT_EQ(Run("error('boom')"), LUA_ERRRUN);
    // A run time error leaves nothing behind, unlike the compile error below; callers have to
    // treat the two statuses differently.
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Run("x = = 1"), LUA_ERRSYNTAX);
    // A compile error leaves only its message.
    ASSERT_EQ(Top(), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "[string \"Test\"]:1: unexpected symbol near '='");
}

TEST_F(LuaStateTest, RunTimeErrorReportListsTheFailingCallFirst)
{
    // One function per line, so the line numbers in the dump identify the calls. Neither call is a
    // tail call, which would drop the caller's level from the dump. inner is a local that outer
    // captures, so it is listed as an upvalue.
    const std::string code =
        "local function inner() local t = nil; return t.field end\n"
        "function outer() inner() end\n"
        "outer()\n";
    EXPECT_EQ(Run(code, "Chunk"), LUA_ERRRUN);
    EXPECT_THAT(m_Log.m_Lines,
                ElementsAre("lua error:\n[string \"Chunk\"]:1: attempt to index local 't' (a nil value)\n",
                            "lua stack dump... level 0\nLua:[string \"Chunk\"]:upvalue:inner line(1)\n",
                            "lua stack dump... level 1\nLua:[string \"Chunk\"]:global:outer line(2)\n",
                            "lua stack dump... level 2\nmain:[string \"Chunk\"]::unnamed function line(3)\n"));
}

TEST_F(LuaStateTest, ErrorRaisedByANativeFunctionListsItFirst)
{
    // Level 0 adds no position to the message. The C function error is itself the innermost call,
    // ahead of the chunk that called it.
    EXPECT_EQ(Run("error('boom', 0)", nullptr), LUA_ERRRUN);
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("lua error:\nboom\n", "lua stack dump... level 0\nC:[C]:global:error line(-1)\n",
                                           "lua stack dump... level 1\nmain:[string \"?\"]::unnamed function line(1)\n"));
}

TEST_F(LuaStateTest, CompileErrorIsReportedWithoutRunningAnything)
{
    // The first line is valid, but the whole buffer is compiled before anything runs, so ran must
    // stay unset.
    EXPECT_EQ(Run("ran = true\nx = = 1", nullptr), LUA_ERRSYNTAX);
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("lua error:\n[string \"?\"]:2: unexpected symbol near '='\n"));
    // Removes the message that a compile error leaves on the stack.
    lua_settop(m_State->GetState(), 0);
    EXPECT_EQ(Evaluate("ran"), "nil");
}

TEST_F(LuaStateTest, LoadBufferLeavesTheCompiledFunction)
{
    const char code[] = "return 40 + 2";
    // strlen leaves the terminating zero out of the chunk, which sizeof would include.
    EXPECT_EQ(m_State->LoadBuffer(code, std::strlen(code), "Answer"), 0);
    ASSERT_EQ(Top(), 1);
    EXPECT_TRUE(lua_isfunction(m_State->GetState(), -1));
    lua_call(m_State->GetState(), 0, 1);
    EXPECT_EQ(lua_tointeger(m_State->GetState(), -1), 42);
    EXPECT_TRUE(m_Log.m_Lines.empty());
}

// Reports the state of the running call without any value on its stack.
int ReportHere(LuaStack& stack)
{
    // Clears just this call's own part of the stack, so PrintError finds no error value there and
    // the caller's values are untouched.
    lua_settop(stack.GetState(), 0);
    LuaState::PrintError(stack.GetState());
    return 0;
}

TEST_F(LuaStateTest, PrintErrorWithAnEmptyStackWritesOnlyTheDump)
{
    lua_State* L = m_State->GetState();
    m_State->PushNativeFunction(&ReportHere);
    lua_setglobal(L, "report");
    EXPECT_EQ(Run("report()", "Probe"), 0);
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("lua stack dump... level 0\nC:[C]:global:report line(-1)\n",
                                           "lua stack dump... level 1\nmain:[string \"Probe\"]::unnamed function line(1)\n"));

    m_Log.m_Lines.clear();
    // No call is running and the stack is empty, so there is neither a message nor a level to
    // write.
    LuaState::PrintError(L);
    EXPECT_TRUE(m_Log.m_Lines.empty());
}

TEST_F(LuaStateTest, PrintErrorKeepsTheReportedValue)
{
    lua_State* L = m_State->GetState();
    struct Case {
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*push)(lua_State*);
        const char* line;
    };
    const Case cases[] = {
        {[](lua_State* s) { lua_pushstring(s, "text"); }, "lua error:\ntext\n"},
        {[](lua_State* s) { lua_pushnumber(s, 2.5); }, "lua error:\n2.5\n"},
        {[](lua_State* s) { lua_newtable(s); }, "lua error:\n(error object is a table value)\n"},
        {[](lua_State* s) { lua_pushnil(s); }, "lua error:\n(error object is a nil value)\n"},
    };
    for (const Case& c : cases) {
        m_Log.m_Lines.clear();
        c.push(L);
        // Noted before the call, because converting the number 2.5 to text in place would turn the
        // caller's value into a string.
        const int type = lua_type(L, -1);
        EXPECT_EQ(LuaState::PrintError(L), 0);
        // A single line is expected: outside a running call there are no levels to dump.
        EXPECT_THAT(m_Log.m_Lines, ElementsAre(c.line));
        EXPECT_EQ(Top(), 1);
        EXPECT_EQ(lua_type(L, -1), type);
        lua_pop(L, 1);
    }
}

TEST_F(LuaStateTest, UnprotectedErrorIsReportedAndThrownInsteadOfEndingTheProcess)
{
    lua_State* L = m_State->GetState();
    const char code[] = "error('fatal', 0)";
    ASSERT_EQ(m_State->LoadBuffer(code, std::strlen(code), "Fatal"), 0);
    // lua_call sets up no protection, so the error reaches the panic function. Lua would end the
    // process if that returned; the exception leaves it instead.
    EXPECT_THROW(lua_call(L, 0, 0), LuaUnprotectedError);
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("lua error:\nfatal\n"));
}

TEST(LuaStateAllocateTest, ReallocatesKeepingContentsAndFreesOnZero)
{
    // The arguments follow Lua's allocator interface: user data, block, old size, new size. A null
    // block with a new size allocates.
    auto* block = static_cast<char*>(LuaState::Allocate(nullptr, nullptr, 0, 8));
    ASSERT_NE(block, nullptr);
    // Seven letters and the terminating zero fill the 8 bytes, so the string can be read back
    // after growing.
    std::memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(LuaState::Allocate(nullptr, block, 8, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");
    block = static_cast<char*>(LuaState::Allocate(nullptr, block, 64, 4));
    ASSERT_NE(block, nullptr);
    // Shrinking to 4 bytes cut off the terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(block, 4), "abcd");
    // A new size of 0 frees the block and gives null, so the test has nothing left to release.
    EXPECT_EQ(LuaState::Allocate(nullptr, block, 4, 0), nullptr);
    EXPECT_EQ(LuaState::Allocate(nullptr, nullptr, 0, 0), nullptr);
}

} // namespace
} // namespace application
