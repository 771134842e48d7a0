// Hostile scripts, as a modder's files could bring them, run in every kind
// of script state the program makes, on the bundled data and the program's
// own environments: each snippet must end as a Lua error, the state must
// stay usable, and nothing may crash or leave a sanitizer report.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ai/AIFactory.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHandle.h"
#include "app/battle/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/command/CommandTableFactory.h"
#include "app/io/FileContentsRegistry.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/stage/BgRootNode.h"
#include "app/stage/BgStageConfig.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "tarn_test/CapturingLog.h"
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
    "newproxy(H)",
    // Endless recursion, in Lua and through metamethods.
    "local function f() return 1 + f() end f()",
    "local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x",
    // NaN and huge numbers to native functions.
    "math.random(0/0)",
    "math.random(1e300)",
    "math.random(1, 0/0)",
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

// An environment table whose globals fall through to the state's globals,
// as the tables of the command, collision and event scripts see them; a
// registry reference.
int MakeFallThroughEnvironment(lua_State* L, int tableRef)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    lua_setfield(L, -2, "TABLE");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void CheckEverySnippetFails(const SnippetRunner& run)
{
    for (const char* snippet : kHostileSnippets) {
        SCOPED_TRACE(snippet);
        EXPECT_NE(run(snippet), "");
    }
    // The state still runs scripts, and its handles are intact.
    EXPECT_EQ(run("assert(1 + 1 == 2) assert(H ~= nil)"), "");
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

    // H and X on the main state: a colour and a shader matrix.
    void SetMainHandles(int table)
    {
        lua_State* L = Main();
        SetHandles(
            L, table, [&] { luaL_dostring(L, "return SceneConfig.Color(1, 2, 3, 4)"); },
            [&] { luaL_dostring(L, "return SceneConfig.NewShaderMatrix()"); });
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
        CheckEverySnippetFails([&](const std::string& s) {
            return RunOn(L, "return (function(obj) " + s + "\nend)(H)", LUA_NOREF, false);
        });
    }

    tarn_test::CapturingLog m_Log;
    std::unique_ptr<tarn_test::HeadlessHarness> m_Harness;
};

TEST_F(HostileScriptTest, TheMainStateAtChunkLevelAndInACoroutine)
{
    SetMainHandles(LUA_GLOBALSINDEX);
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, LUA_NOREF, false); });
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, LUA_NOREF, true); });
}

TEST_F(HostileScriptTest, TheAiEnvironmentAndItsCoroutine)
{
    const int environment = AIFactory::GetInstance().GetEnvironmentRef();
    lua_rawgeti(Main(), LUA_REGISTRYINDEX, environment);
    SetMainHandles(-1);
    lua_pop(Main(), 1);
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, environment, false); });
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, environment, true); });
}

TEST_F(HostileScriptTest, TheCommandCollisionAndEventTables)
{
    SetMainHandles(LUA_GLOBALSINDEX);
    CommandTableFactory& commands = CommandTableFactory::GetInstance();
    for (int i = 0; i < 120 && !commands.IsLoaded(); ++i) m_Harness->StepFrame();
    ASSERT_TRUE(commands.IsLoaded());
    for (const int table : {commands.GetEnvironmentRef(), CollisionEngine::GetInstance().GetJudgeTableRef(),
                            NamedEvent::GetInstance().GetEventListRef()}) {
        ASSERT_NE(table, LUA_NOREF);
        const int environment = MakeFallThroughEnvironment(Main(), table);
        CheckEverySnippetFails([&](const std::string& s) { return RunOn(Main(), s, environment, false); });
        luaL_unref(Main(), LUA_REGISTRYINDEX, environment);
    }
}

TEST_F(HostileScriptTest, AFighterBankTheCommonEffectBankAndAStageObjectBank)
{
    CheckBank("fighter/00");
    CheckBank(AnimObjBank::kCommonEffectBankName);
    CheckBank("bg/bg00_object");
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
    CheckEverySnippetFails([&](const std::string& s) { return RunOn(L, s, LUA_NOREF, false); });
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
