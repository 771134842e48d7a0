// Hostile scripts, as a modder's files could bring them, run in every kind
// of script state the program makes, on the bundled data and the program's
// own environments and loaders: each snippet must end as a Lua error (the
// state then stays usable) or as the ordered stop of the program with exit
// code 1, and nothing may crash or leave a sanitizer report. The rows that
// stop the program run in a child process forked from the booted game.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ai/AIFactory.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHandle.h"
#include "app/battle/common/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "app/script/LuaThread.h"
#include "app/script/ScriptFatalExit.h"
#include "app/stage/BgRootNode.h"
#include "app/stage/BgStageConfig.h"
#include "middleware/lua/PatternMatcher.h"
#include "middleware/lua/ScriptLimits.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/FrozenScriptClock.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// Every state gives the snippets `H`, a native handle of that state (a
// colour on the main state, an object on a bank, the root on the stage
// configuration), and `X`, a value of another kind.
constexpr const char* kHostileSnippets[] = {
    // A __gc reached through getmetatable and handed a value of another type.
    "getmetatable(H).__gc(X)",
    "assert(type(getmetatable(H)) == 'table', 'metatable locked')",
    // Clearing a shared metatable's __index.
    "getmetatable(H).__index = nil",
    "debug.getmetatable(H).__index = nil",
    "debug.setmetatable(H, nil)",
    // Precompiled chunks, whose bytecode Lua does not check.
    "assert(loadstring(string.dump(function() return 1 end)))",
    "assert(loadstring('\\27Lua'))",
    // The registry and upvalues.
    "local r = debug.getregistry()",
    "debug.getupvalue(print, 1)",
    "debug.setupvalue(print, 1, nil)",
    // Files outside the data folder.
    "dofile('/etc/passwd')",
    "assert(loadfile('../../etc/passwd'))",
    "require('etc.passwd')",
    "package.loadlib('libc.so.6', 'system')",
    // Yields and errors inside __gc.
    "local p = newproxy(true) getmetatable(p).__gc = function() error('in gc') end p = nil collectgarbage()",
    "local p = newproxy(true) getmetatable(p).__gc = function() coroutine.yield() end p = nil collectgarbage()",
    "assert(newproxy(H))",
    // Endless recursion, in Lua and through metamethods.
    "local function f() return 1 + f() end f()",
    "local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x",
    // NaN and huge numbers to native functions.
    "math.random(0/0)",
    "math.random(1e300)",
    "math.random(1, 0/0)",
};

// NaN and the infinities to the native functions that store a script number
// as a position, a size, a colour, a gauge or a time, per kind of state: each
// is refused with the argument error.
constexpr const char* kMainNumberSnippets[] = {
    "TARN.SystemMenuDisplay('x', 0/0, 0, 20)",
    "TARN.SystemMenuDisplay('x', 0, 0, 1/0)",
    "GameDebug.DebugDisplay('x', -1/0)",
    "GameDebug.DebugDisplay_PauseVolatile('x', 0, 0/0)",
    "GameDebug.DisplayText('x', 0, 0, 0/0)",
    "SceneConfig.Color(1, 0/0, 0, 1)",
    "SceneConfig.NewShaderFloat4(0, 0, 0, -1/0)",
    "Wwise.SetRTPC('x', 0/0)",
    "GFX.MapFont('a', 'b', 1/0)",
};
constexpr const char* kObjectNumberSnippets[] = {
    "H:SetRect(0, 0/0)",      "H:SetImage(0, 1/0)",   "H:SetJoint(0, 0, -1/0)", "H:CreateEffect(0, 0, 0/0)",
    "H:CreateObject('x', 1/0)", "H:Opt_12(0/0)",      "H:Opt_07(1/0)",          "H:Opt_23(0/0)",
    "H:Opt_13(-1/0)",         "H:Opt_08(1/0)",        "H:Opt_47(0/0)",
};
constexpr const char* kStageNumberSnippets[] = {
    "Scroll{ ScrollRateX = 0/0, false }",
    "Scroll{ ScrollRateY = -1/0, false }",
};
// Huge finite numbers to the same functions are clamped to what the target
// holds and run through (a float-to-integer conversion out of range would
// fail the sanitizers).
constexpr const char* kMainHugeNumberSnippets[] = {
    "TARN.SystemMenuDisplay('x', 1e300, -1e300, 1e38)",
    "GameDebug.DebugDisplay('x', 1e300, -1e300, 1e10)",
    "GameDebug.DisplayText('x', -1e300, 1e300, 1e300)",
    "SceneConfig.Color(1e300, -1e300, 1, 1)",
    "Wwise.SetRTPC('x', 1e300)",
    "GFX.MapFont('a', 'b', -1e300)",
    "TARN.UIEvent('x', 1e300, -1e300, 0/0)",
};
constexpr const char* kObjectHugeNumberSnippets[] = {
    "H:SetRect(0, 1e300, -1e300, 1e300, 1e300)",
    "H:SetJoint(0, 1e300, -1e300)",
    "H:Opt_12(1e300) H:Opt_07(-1e300) H:Opt_41(1e300)",
    "H:Opt_21(-1e300) H:Opt_22(1e300) H:Opt_55(1e300)",
};
constexpr const char* kStageHugeNumberSnippets[] = {
    "Scroll{ ScrollRateX = 1e300, ScrollRateY = -1e300, false }",
};

// The script limits of every state, each row with the message it ends with.
// The rows reach the string functions as methods of strings, so that they
// also run where the environment is empty (the command and collision
// tables), and fall back to a plain call where there is no pcall.
struct LimitRow {
    const char* m_Snippet;
    const char* m_Message;
    // The rows of other limits run with the wall clock standing still
    // (tarn_test::FrozenScriptClock), so that the limit they mean is met
    // first however slow or loaded the machine is.
    bool m_FlgRealClock = false;
};
constexpr LimitRow kLimitRows[] = {
    // Lua's own matcher would overflow the C stack, or backtrack for hours.
    {"local a = ('a'):rep(400000) local f = a.find return f(a, ('a?'):rep(400000))",
     middleware::lua::PatternMatcher::kDepthMessage},
    {"return ('a'):rep(40):find(('a*'):rep(40) .. 'b')", middleware::lua::ScriptLimits::kSpentMessage},
    // An endless loop that a pcall would swallow if it could.
    {"local p = pcall or function(f) f() end while true do p(function() while true do end end) end",
     middleware::lua::ScriptLimits::kSpentMessage},
    // Strings that collide in Lua's string hash: few instructions, each
    // slower than the one before.
    // They take seconds where the instruction budget allows minutes, and
    // longer than the memory limit allows on any machine.
    {"local t, x = {}, ('x'):rep(1000) for i = 1, 1e9 do t[i] = x .. i end",
     middleware::lua::ScriptLimits::kWallClockMessage, true},
    // Memory up to the state's limit, in copies of one long string, each a
    // byte shorter than the last: strings of one length that Lua's string
    // hash cannot tell apart (it samples a long string's bytes) would be
    // compared whole each time one is made, which on a loaded machine can
    // take longer than the wall-clock bound.
    {"local t, x = {}, ('x'):rep(1000000) for i = 1, 1e9 do t[i] = x:sub(i) end", "not enough memory"},
};

// Library functions that no state of the program has, each with the error
// a script that calls it gets.
struct ClosedRow {
    const char* m_Snippet;
    const char* m_Message;
};
constexpr ClosedRow kClosedRows[] = {
    // Lua runs a proxy's __gc with its hooks off, where the script limits
    // cannot end this loop.
    {"local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()",
     "attempt to call global 'newproxy' (a nil value)"},
};

// Runs one snippet in a state and returns its error message ("" when it
// ran without one).
using SnippetRunner = std::function<std::string(const std::string&)>;

std::string ErrorText(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    return text ? text : std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

// Sets H and X in the table at index (the globals or an environment) and
// keeps them there.
void SetHandles(lua_State* L, int table, const std::function<void()>& pushHandle,
                const std::function<void()>& pushOther)
{
    table = (table < 0 && table > LUA_REGISTRYINDEX) ? lua_gettop(L) + table + 1 : table;
    pushHandle();
    lua_setfield(L, table, "H");
    pushOther();
    lua_setfield(L, table, "X");
}

// Compiles the snippet, gives it the environment pushed by pushEnvironment
// (none when null) and runs it protected, on a coroutine when asked.
std::string RunOn(lua_State* L, const std::string& snippet, int environmentRef, bool onCoroutine)
{
    // A call from native code, as the program's entries make it.
    const middleware::lua::ScriptRun run(L);
    const int top = lua_gettop(L);
    lua_State* runner = L;
    if (onCoroutine) runner = lua_newthread(L);
    std::string message;
    if (luaL_loadbuffer(runner, snippet.data(), snippet.size(), "=hostile") != 0) {
        message = ErrorText(runner);
    } else {
        if (environmentRef != LUA_NOREF) {
            lua_rawgeti(runner, LUA_REGISTRYINDEX, environmentRef);
            lua_setfenv(runner, -2);
        }
        const int status = onCoroutine ? lua_resume(runner, 0) : lua_pcall(runner, 0, 0, 0);
        if (status != 0 && status != LUA_YIELD) message = ErrorText(runner);
        if (status == LUA_YIELD) message = "";
    }
    lua_settop(L, top);
    return message;
}

// closedMessage, when given, is what the closed rows end with instead of
// their own message (a state whose unknown names are functions that do
// nothing).
void CheckEverySnippetFails(const SnippetRunner& run, const char* closedMessage = nullptr)
{
    for (const char* snippet : kHostileSnippets) {
        SCOPED_TRACE(snippet);
        EXPECT_NE(run(snippet), "");
    }
    for (const ClosedRow& row : kClosedRows) {
        SCOPED_TRACE(row.m_Snippet);
        const std::string error = run(row.m_Snippet);
        EXPECT_NE(error.find(closedMessage ? closedMessage : row.m_Message), std::string::npos) << error;
    }
    // The state still runs scripts, and its handles are intact.
    EXPECT_EQ(run("assert(1 + 1 == 2) assert(H ~= nil)"), "");
}

std::string RunRow(const SnippetRunner& run, const LimitRow& row)
{
    if (row.m_FlgRealClock) return run(row.m_Snippet);
    const tarn_test::FrozenScriptClock frozen;
    return run(row.m_Snippet);
}

// A state filled to its memory limit, all of it garbage, with a string table
// that the collector shrinks before it frees anything: 200,000 strings grew
// it to 2^18 slots and one collection halved it; the next halving allocates
// 512 KB in the collection's first sweep, before the garbage is freed, where
// less than the last string of 250,000 bytes is left of the limit. The host's
// collector step frees the memory and the state goes on. The wall clock
// stands still: the rows mean memory, however slow the machine.
void CheckCollectorAtTheLimit(const SnippetRunner& run, LuaState& state)
{
    const tarn_test::FrozenScriptClock frozen;
    EXPECT_EQ(run("local t = {} for i = 1, 2e5 do t[i] = 'x' .. i end"), "");
    EXPECT_TRUE(state.StepCollector(LUA_GCCOLLECT, 0));
    const std::string error = run("local t, x = {}, ('x'):rep(250000) for i = 1, 1e9 do t[i] = x:sub(i) end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_TRUE(state.StepCollector(LUA_GCCOLLECT, 0));
    EXPECT_EQ(run("assert(1 + 1 == 2) assert(H ~= nil)"), "");
}

// Each limit row ends with its message, and the state runs the next script.
// A spent budget is a fatal script error in the program: recorded, so that
// the host stops in order.
void CheckLimitRows(const SnippetRunner& run, LuaState& state)
{
    for (const LimitRow& row : kLimitRows) {
        SCOPED_TRACE(row.m_Snippet);
        const std::string error = RunRow(run, row);
        EXPECT_NE(error.find(row.m_Message), std::string::npos) << error;
        // The host's collector step, as between frames, frees the row's
        // strings.
        EXPECT_TRUE(state.StepCollector(LUA_GCCOLLECT, 0));
        EXPECT_EQ(run("assert(1 + 1 == 2) assert(H ~= nil)"), "");
    }
    CheckCollectorAtTheLimit(run, state);
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
}

// The refused numbers raise the argument error; the huge ones run through.
template <std::size_t RefusedCount, std::size_t HugeCount>
void CheckNumbers(const SnippetRunner& run, const char* const (&refused)[RefusedCount],
                  const char* const (&huge)[HugeCount])
{
    for (const char* snippet : refused) {
        SCOPED_TRACE(snippet);
        EXPECT_NE(run(snippet).find("finite number expected"), std::string::npos);
    }
    for (const char* snippet : huge) {
        SCOPED_TRACE(snippet);
        EXPECT_EQ(run(snippet), "");
    }
}

// What a row that runs in a child process saw: the exit code the program
// ends with (the Renderer's fatal code once the ordered stop was requested,
// 0 otherwise), whether the snippet ran where it was meant to, and what the
// log said: the game script's error report and the refusal of a number.
struct ChildOutcome {
    int m_ExitCode = -1;
    bool m_FlgRanInPlace = false;
    bool m_FlgGameErrorReported = false;
    bool m_FlgNumberRefused = false;
    bool m_FlgExpectedLogged = false;
};

// Runs the row in a child process forked from this one, booted game and all:
// a row that stops the program leaves this one's game untouched. A child
// that did not finish (a crash, a sanitizer report) gives exit code -1.
// A row in a child process; `realClock` false stops the scripts' wall clock
// there, for a row that means another limit.
ChildOutcome RunInChild(tarn_test::CapturingLog& log, const std::function<bool()>& row, const char* expected = nullptr,
                        bool realClock = true)
{
    const std::vector<ChildOutcome> outcomes = tarn_test::RunInChildProcess<ChildOutcome>([&] {
        std::optional<tarn_test::FrozenScriptClock> frozen;
        if (!realClock) frozen.emplace();
        log.Clear();
        ChildOutcome outcome;
        outcome.m_FlgRanInPlace = row();
        outcome.m_ExitCode = Renderer::GetInstance().IsFatalStopRequested() ? Renderer::kFatalExitCode : 0;
        outcome.m_FlgGameErrorReported = log.Contains("the game script stopped with an error");
        outcome.m_FlgNumberRefused = log.Contains("finite number expected");
        outcome.m_FlgExpectedLogged = expected && log.Contains(expected);
        return std::vector<ChildOutcome>{outcome};
    });
    return outcomes.size() == 1 ? outcomes[0] : ChildOutcome{};
}

class HostileScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Harness = std::make_unique<tarn_test::HeadlessHarness>(TARN_DATA_DIR);
        ASSERT_TRUE(m_Harness->BootScriptHostWithin(60));
        ASSERT_TRUE(m_Harness->PrepareGameResourcesWithin(120));
        for (int i = 0; i < 120 && !AIFactory::GetInstance().IsLoaded(); ++i) m_Harness->StepFrame();
        ASSERT_TRUE(AIFactory::GetInstance().IsLoaded());
    }

    lua_State* Main() const { return GameScripter::GetMainLuaState()->GetState(); }
    LuaState& MainState() const { return *GameScripter::GetMainLuaState(); }

    // H and X on the main state: a colour and a shader matrix.
    void SetMainHandles(int table)
    {
        lua_State* L = Main();
        SetHandles(
            L, table, [&] { luaL_dostring(L, "return SceneConfig.Color(1, 2, 3, 4)"); },
            [&] { luaL_dostring(L, "return SceneConfig.NewShaderMatrix()"); });
    }

    // Runs the snippet inside the game's own coroutine, in a child process.
    // The main script waits through the global coroutine.yield, so a
    // one-shot wrapper put there runs the snippet at the next resume, within
    // that coroutine. True in the outcome when the snippet ran there.
    ChildOutcome RunInGameCoroutine(const std::string& snippet, const char* expected = nullptr, bool realClock = true)
    {
        return RunInChild(
            m_Log,
            [&] {
            lua_State* L = Main();
            lua_pushlstring(L, snippet.data(), snippet.size());
            lua_setglobal(L, "hostile_snippet");
            const char* wrapper = "local yield = coroutine.yield\n"
                                  "coroutine.yield = function(...)\n"
                                  "  coroutine.yield = yield\n"
                                  "  hostile_thread = coroutine.running()\n"
                                  "  assert(loadstring(hostile_snippet, '=hostile'))()\n"
                                  "  return yield(...)\n"
                                  "end";
            if (luaL_dostring(L, wrapper) != 0) return false;
            m_Harness->StepFrames(3);
            lua_getglobal(L, "hostile_thread");
            const bool inGame = lua_tothread(L, -1) == m_Harness->GetHost().GetGameCoroutine().GetState();
            lua_pop(L, 1);
            return inGame;
            },
            expected, realClock);
    }

    // Runs the snippet as the table file at path through the loader the
    // program reads that file with (`prepare` starts it on the main state),
    // in a child process: the file is written to a fresh folder that becomes
    // the data folder, and the loader's container reads and installs it in
    // the frames that follow.
    ChildOutcome RunThroughLoader(const std::string& snippet, const char* path,
                                  const std::function<void(halde::HdRefCountablePtr<LuaState>)>& prepare,
                                  const char* expected = nullptr, bool realClock = true)
    {
        return RunInChild(
            m_Log,
            [&] {
                std::filesystem::create_directories(m_Folder / "fighter");
                std::ofstream(m_Folder / path) << snippet;
                std::filesystem::current_path(m_Folder);
                prepare(GameScripter::GetMainLuaState());
                m_Harness->StepFrames(3);
                return true;
            },
            expected, realClock);
    }

    // A bank's state with H the handle of one of its objects.
    void CheckBank(const std::string& name)
    {
        auto bank = m_Harness->LoadBank(name);
        ASSERT_NE(bank, nullptr) << name;
        if (name.starts_with("bg/")) BgRootNode::InstallStageRandom(*bank);
        AnimObj* object = m_Harness->MakeObject(*bank, nullptr);
        ASSERT_NE(object, nullptr) << name;
        LuaState& state = bank->GetLuaState();
        lua_State* L = state.GetState();
        SetHandles(
            L, LUA_GLOBALSINDEX, [&] { AnimObjHandle::Push(state, *object->GetProxy()); },
            [&] { lua_pushlightuserdata(L, object); });
        {
            SCOPED_TRACE(name + " chunk");
            CheckEverySnippetFails([&](const std::string& s) { return RunOn(L, s, LUA_NOREF, false); });
        }
        SCOPED_TRACE(name + " cell function with its object");
        const SnippetRunner inCell = [&](const std::string& s) {
            return RunOn(L, "return (function(obj) " + s + "\nend)(H)", LUA_NOREF, false);
        };
        CheckEverySnippetFails(inCell);
        CheckNumbers(inCell, kObjectNumberSnippets, kObjectHugeNumberSnippets);
    }

    // The limit rows in a bank's state, at chunk level and in a cell
    // function with its object.
    void CheckBankLimits(const std::string& name)
    {
        auto bank = m_Harness->LoadBank(name);
        ASSERT_NE(bank, nullptr) << name;
        if (name.starts_with("bg/")) BgRootNode::InstallStageRandom(*bank);
        AnimObj* object = m_Harness->MakeObject(*bank, nullptr);
        ASSERT_NE(object, nullptr) << name;
        LuaState& state = bank->GetLuaState();
        lua_State* L = state.GetState();
        SetHandles(
            L, LUA_GLOBALSINDEX, [&] { AnimObjHandle::Push(state, *object->GetProxy()); },
            [&] { lua_pushlightuserdata(L, object); });
        SCOPED_TRACE(name);
        CheckLimitRows([&](const std::string& s) { return RunOn(L, s, LUA_NOREF, false); }, state);
        CheckLimitRows(
            [&](const std::string& s) { return RunOn(L, "return (function(obj) " + s + "\nend)(H)", LUA_NOREF, false); },
            state);
    }

    void TearDown() override
    {
        if (m_Folder.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // A fresh folder for the rows that bring their own data file.
    void MakeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_hostile_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
    }

    tarn_test::CapturingLog m_Log;
    std::unique_ptr<tarn_test::HeadlessHarness> m_Harness;
    std::filesystem::path m_Folder;
};

TEST_F(HostileScriptTest, TheMainStateAtChunkLevel)
{
    SetMainHandles(LUA_GLOBALSINDEX);
    const SnippetRunner atChunkLevel = [&](const std::string& s) { return RunOn(Main(), s, LUA_NOREF, false); };
    CheckEverySnippetFails(atChunkLevel);
    CheckNumbers(atChunkLevel, kMainNumberSnippets, kMainHugeNumberSnippets);
    CheckLimitRows(atChunkLevel, MainState());
}

// An error in the game coroutine ends the game script: it is reported, and
// the program stops in order with exit code 1.
TEST_F(HostileScriptTest, TheGameCoroutine)
{
    SetMainHandles(LUA_GLOBALSINDEX);
    const auto check = [&](const char* snippet, bool isNumber) {
        SCOPED_TRACE(snippet);
        const ChildOutcome outcome = RunInGameCoroutine(snippet);
        EXPECT_TRUE(outcome.m_FlgRanInPlace);
        EXPECT_EQ(outcome.m_ExitCode, Renderer::kFatalExitCode);
        EXPECT_NE(outcome.m_ExitCode, -1) << "the child did not finish";
        if (isNumber) {
            EXPECT_TRUE(outcome.m_FlgNumberRefused);
        }
    };
    for (const char* snippet : kHostileSnippets) check(snippet, false);
    for (const char* snippet : kMainNumberSnippets) check(snippet, true);
    for (const ClosedRow& row : kClosedRows) {
        SCOPED_TRACE(row.m_Snippet);
        const ChildOutcome outcome = RunInGameCoroutine(row.m_Snippet, row.m_Message);
        EXPECT_TRUE(outcome.m_FlgRanInPlace);
        EXPECT_TRUE(outcome.m_FlgExpectedLogged);
        EXPECT_EQ(outcome.m_ExitCode, Renderer::kFatalExitCode);
    }
    // The limits: the message is logged and the program stops in order.
    for (const LimitRow& row : kLimitRows) {
        SCOPED_TRACE(row.m_Snippet);
        const ChildOutcome outcome = RunInGameCoroutine(row.m_Snippet, row.m_Message, row.m_FlgRealClock);
        EXPECT_TRUE(outcome.m_FlgRanInPlace);
        EXPECT_TRUE(outcome.m_FlgExpectedLogged);
        EXPECT_EQ(outcome.m_ExitCode, Renderer::kFatalExitCode);
    }
    // The wrapper itself leaves the game running.
    const ChildOutcome harmless = RunInGameCoroutine("assert(H ~= nil)");
    EXPECT_TRUE(harmless.m_FlgRanInPlace);
    EXPECT_FALSE(harmless.m_FlgGameErrorReported);
    EXPECT_EQ(harmless.m_ExitCode, 0);
}

TEST_F(HostileScriptTest, TheAiEnvironmentAndItsCoroutine)
{
    const int environment = AIFactory::GetInstance().GetEnvironmentRef();
    lua_rawgeti(Main(), LUA_REGISTRYINDEX, environment);
    SetMainHandles(-1);
    lua_pop(Main(), 1);
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, environment, false); });
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, environment, true); });
    CheckLimitRows([&](const std::string& s) { return RunOn(Main(), s, environment, false); }, MainState());
    CheckLimitRows([&](const std::string& s) { return RunOn(Main(), s, environment, true); }, MainState());
}

// Each table file runs once, through its loader; an error there stops the
// program in order with exit code 1.
TEST_F(HostileScriptTest, TheCommandCollisionAndEventTablesThroughTheirLoaders)
{
    SetMainHandles(LUA_GLOBALSINDEX);
    MakeFolder();
    Renderer& renderer = Renderer::GetInstance();
    // Each owner is made in the child (a static, since the child ends with
    // _exit and no container that still polls may outlive its owner).
    struct Loader {
        const char* m_Path;
        std::function<void(halde::HdRefCountablePtr<LuaState>)> m_Prepare;
    };
    const Loader loaders[] = {
        {CommandTableFactory::kTablePath,
         [&](halde::HdRefCountablePtr<LuaState> state) {
             static CommandTableFactory factory;
             factory.Prepare(std::move(state), renderer);
         }},
        {CollisionEngine::kTablePath,
         [&](halde::HdRefCountablePtr<LuaState> state) {
             static CollisionEngine engine(renderer);
             engine.LoadGameParams(renderer, std::move(state));
         }},
        {NamedEvent::kEventPath,
         [&](halde::HdRefCountablePtr<LuaState> state) {
             static NamedEvent events;
             events.Prepare(std::move(state), renderer);
         }},
    };
    for (const Loader& loader : loaders) {
        // The bundled file itself loads through the same way, and the game
        // goes on.
        std::ifstream bundled(m_Harness->GetDataFolder() / loader.m_Path);
        const std::string text((std::istreambuf_iterator<char>(bundled)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << loader.m_Path;
        EXPECT_EQ(RunThroughLoader(text, loader.m_Path, loader.m_Prepare).m_ExitCode, 0) << loader.m_Path;
        for (const char* snippet : kHostileSnippets) {
            SCOPED_TRACE(std::string(loader.m_Path) + ": " + snippet);
            EXPECT_EQ(RunThroughLoader(snippet, loader.m_Path, loader.m_Prepare).m_ExitCode,
                      Renderer::kFatalExitCode);
        }
        for (const ClosedRow& row : kClosedRows) {
            SCOPED_TRACE(std::string(loader.m_Path) + ": " + row.m_Snippet);
            const ChildOutcome outcome = RunThroughLoader(row.m_Snippet, loader.m_Path, loader.m_Prepare, row.m_Message);
            EXPECT_EQ(outcome.m_ExitCode, Renderer::kFatalExitCode);
            EXPECT_TRUE(outcome.m_FlgExpectedLogged);
        }
        for (const LimitRow& row : kLimitRows) {
            SCOPED_TRACE(std::string(loader.m_Path) + ": " + row.m_Snippet);
            const ChildOutcome outcome = RunThroughLoader(row.m_Snippet, loader.m_Path, loader.m_Prepare, row.m_Message,
                                                          row.m_FlgRealClock);
            EXPECT_EQ(outcome.m_ExitCode, Renderer::kFatalExitCode);
            EXPECT_TRUE(outcome.m_FlgExpectedLogged);
        }
    }
}

TEST_F(HostileScriptTest, AFighterBankTheCommonEffectBankAndAStageObjectBank)
{
    CheckBank("fighter/00");
    CheckBank(AnimObjBank::kCommonEffectBankName);
    CheckBank("bg/bg00_object");
}

TEST_F(HostileScriptTest, TheLimitsInAFighterBankTheCommonEffectBankAndAStageObjectBank)
{
    CheckBankLimits("fighter/00");
    CheckBankLimits(AnimObjBank::kCommonEffectBankName);
    CheckBankLimits("bg/bg00_object");
}

TEST_F(HostileScriptTest, TheStageConfiguration)
{
    BgRootNode root("bg00");
    halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
    BgStageConfig::Install(*state, root);
    lua_State* L = state->GetState();
    SetHandles(
        L, LUA_GLOBALSINDEX, [&] { lua_rawgeti(L, LUA_GLOBALSINDEX, 1); },
        [&] { luaL_dostring(L, "return Scrolls{ Scroll{} }"); });
    const SnippetRunner atChunkLevel = [&](const std::string& s) { return RunOn(L, s, LUA_NOREF, false); };
    // Every name the stage file does not know, newproxy too, is a function
    // that does nothing: it makes no proxy.
    CheckEverySnippetFails(atChunkLevel, "attempt to index a nil value");
    CheckNumbers(atChunkLevel, kStageNumberSnippets, kStageHugeNumberSnippets);
    CheckLimitRows(atChunkLevel, *state);
    state.Reset();
}

// A data folder with symbolic links that lead out of it: scripts cannot
// read through them, and each refusal is one log line.
TEST(HostileScriptFileTest, ASymbolicLinkOutOfTheDataFolderIsRefused)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn_hostile_XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "data/script");
    std::filesystem::create_directories(root / "outside");
    std::ofstream(root / "outside/secret.lua") << "secret = 1\n";
    std::ofstream(root / "data/script/inside.lua") << "inside = 1\n";
    std::filesystem::create_symlink(root / "outside/secret.lua", root / "data/escape.lua");
    std::filesystem::create_symlink(root / "outside", root / "data/linked");
    std::filesystem::create_symlink(root / "data/script/inside.lua", root / "data/alias.lua");
    std::filesystem::current_path(root / "data");
    FileContentsRegistry::GetInstance().SetFileOpener(
        GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));

    tarn_test::CapturingLog log;
    halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
    lua_State* L = state->GetState();
    for (const char* snippet : {"dofile('escape.lua')", "assert(loadfile('linked/secret.lua'))",
                                "require('linked.secret')"}) {
        SCOPED_TRACE(snippet);
        EXPECT_NE(luaL_dostring(L, snippet), 0);
        lua_settop(L, 0);
    }
    lua_getglobal(L, "secret");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // A link that stays inside the folder opens.
    EXPECT_EQ(luaL_dostring(L, "dofile('alias.lua') assert(inside == 1)"), 0) << lua_tostring(L, -1);
    int refusals = 0;
    for (const std::string& line : log.m_Lines) {
        if (line.find("a symbolic link leads outside the data folder") != std::string::npos) ++refusals;
    }
    EXPECT_EQ(refusals, 3);

    state.Reset();
    FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace
} // namespace application
