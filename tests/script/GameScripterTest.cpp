#include "app/script/GameScripter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GameScripterTestSupport.h"
#include "app/battle/common/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/command/CommandTableFactory.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using testing::ElementsAre;
using Step = GameScripter::Step;

class GameScripterTest : public ::testing::Test {
protected:
    // The host boots the fixture folder, with these files replaced or
    // removed, on a local frame loop.
    void Boot(const std::vector<tarn_test::ScriptFixtureFolder::Override>& overrides = {})
    {
        m_Folder = std::make_unique<tarn_test::ScriptFixtureFolder>(overrides);
        tarn_test::InstallFileOpener();
        // A device without an implementation: the frame loop runs, nothing
        // is drawn.
        m_Renderer.SetDevice(std::make_unique<halde::HdDevice>(nullptr));
        m_Host = GameScripter::Create(m_Renderer, m_Environment);
        m_Renderer.SetMainUpdater(m_Host);
    }

    // One frame of the frame loop; the I/O jobs queued so far run first.
    void Frame()
    {
        tarn_test::RunQueuedIoJobs();
        m_Renderer.StepFrame();
    }

    // Frames until the host runs the game (at most 20).
    void FramesUntilRunning()
    {
        for (int i = 0; i < 20 && m_Host->GetStep() != Step::kRunScript; ++i) Frame();
        ASSERT_EQ(m_Host->GetStep(), Step::kRunScript);
    }

    lua_State* Main() const { return GameScripter::GetMainLuaState()->GetState(); }

    // A global of the main state as text ("nil", "table", ... otherwise).
    std::string Global(const char* expression)
    {
        lua_State* L = Main();
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "probe"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        std::string text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_isstring(L, -1) ? lua_tostring(L, -1)
                                                 : luaL_typename(L, -1);
        lua_pop(L, 1);
        return text;
    }

    int Frames() { return std::stoi(Global("frames")); }

    // The log without the lines of the sound banks, which the host asks for
    // in its first step (and which fail to load here: the fixture has none).
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Log.m_Lines) {
            if (line.rfind("> WwiseBank: ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> BankLoadLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Log.m_Lines) {
            if (line.rfind("> WwiseBank: load start: ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    tarn_test::CapturingLog m_Log;
    tarn_test::FakeScripterEnvironment m_Environment;
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    std::unique_ptr<tarn_test::ScriptFixtureFolder> m_Folder;
    halde::HdRefCountablePtr<GameScripter> m_Host;
};

TEST_F(GameScripterTest, BootRunsItsStepsOverFramesThenResumesMainOncePerFrame)
{
    m_Environment.m_InputStatus = 0;
    Boot();
    EXPECT_TRUE(m_Environment.TakeCalls().empty());
    EXPECT_NE(GameScripter::GetSystemSoundObject(), nullptr);
    EXPECT_EQ(GameScripter::GetGameVersion(), "");

    // Frame 1: the frame updaters are built and drawn in the same frame, and
    // the base sound banks asked for.
    Frame();
    EXPECT_THAT(BankLoadLines(), ElementsAre("> WwiseBank: load start: Init\n", "> WwiseBank: load start: bgm\n",
                                             "> WwiseBank: load start: system_se\n",
                                             "> WwiseBank: load start: announce_voice\n"));
    EXPECT_EQ(m_Host->GetStep(), Step::kWaitForInput);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AttachSceneManager"));
    EXPECT_EQ(m_Environment.m_DebugViewer->m_Updates, 1);
    EXPECT_EQ(m_Environment.m_DrawOrderTable->m_Updates, 1);

    // Input not ready yet.
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kWaitForInput);
    m_Environment.m_InputStatus = 1;
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kRegisterLibraries);

    // The scripts run in their order; main is defined, not started.
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kStartGame);
    EXPECT_EQ(Global("table.concat(boot_order, ' ')"), "game_params game_config sound_config menu main");
    EXPECT_EQ(GameScripter::GetGameVersion(), "Ver.1.00");
    EXPECT_EQ(Frames(), 0);
    EXPECT_FALSE(m_Host->IsCatchUpStepSet());

    // The start runs main up to its first yield.
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kRunScript);
    EXPECT_TRUE(m_Host->IsCatchUpStepSet());
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("BindBattleShaderParams"));
    EXPECT_THAT(m_Environment.m_RetainedDrawMethods,
                ElementsAre("fighter_in_battle", "fighter_full_color", "fx_light0_na", "fx_solid0_na",
                            "fx_light0_na_modify_hsv", "fx_solid0_na_modify_hsv", "fighter_ccmode_base",
                            "fighter_ccmode_alter", "fighter_fire_damage", "fighter_redskin"));
    EXPECT_EQ(Frames(), 1);
    EXPECT_EQ(GameScripter::GetScriptFrameCount(), 0u);

    // Once per frame...
    for (int frame = 2; frame <= 4; ++frame) {
        Frame();
        EXPECT_EQ(Frames(), frame);
    }
    EXPECT_EQ(GameScripter::GetScriptFrameCount(), 3u);
    // ... and once per catch-up pass, which is not a script frame.
    m_Renderer.StepCatchUp();
    m_Renderer.StepCatchUp();
    EXPECT_EQ(Frames(), 6);
    EXPECT_EQ(GameScripter::GetScriptFrameCount(), 3u);
    EXPECT_TRUE(Lines().empty()) << m_Log.GetText();
}

TEST_F(GameScripterTest, StartWaitsForTheSceneManager)
{
    m_Environment.m_FlgSceneManagerActive = false;
    Boot();
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kStartGame);
    EXPECT_EQ(Frames(), 0);
    m_Environment.m_FlgSceneManagerActive = true;
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kRunScript);
    EXPECT_EQ(Frames(), 1);
}

// The menu script, which runs right after the libraries, and main find the
// online table; its first call builds the online device, which is idle.
TEST_F(GameScripterTest, ScriptsFindTheOnlineTableFromTheMenuScriptOn)
{
    Boot({{"script/menu.lua", "Menu = {}\ntable.insert(boot_order, 'menu')\n"
                              "menu_online = Online.DeviceStatus() .. ' ' .. Online.AccountLastError()\n"},
          {"script/main.lua",
           "function main() main_online = tostring(Online.IsUSE_REMATCH()) coroutine.yield() end\n"}});
    FramesUntilRunning();
    EXPECT_EQ(Global("menu_online"), "idle none");
    EXPECT_EQ(Global("main_online"), "true");
    EXPECT_EQ(Global("type(package.loaded.Online)"), "table");
    EXPECT_TRUE(Lines().empty()) << m_Log.GetText();
}

TEST_F(GameScripterTest, MainThatReturnsSaysSoOnceAndStopsTheProgramInOrder)
{
    Boot({{"script/main.lua", "runs = 0\nfunction main() runs = runs + 1 coroutine.yield() end\n"}});
    FramesUntilRunning();
    EXPECT_EQ(Global("runs"), "1");
    EXPECT_FALSE(ScriptFatalExit::IsRequested());
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    m_Renderer.StepCatchUp();
    EXPECT_FALSE(m_Host->IsCatchUpStepSet());
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Global("runs"), "1");
    EXPECT_THAT(Lines(), ElementsAre("> GameScripter: the game script's main returned\n",
                                     "> ScriptFatalExit: a fatal script error stops the program\n"));
}

// The program does not stand frozen without its script: it stops in order.
TEST_F(GameScripterTest, ErrorThatKillsMainIsReportedWithItsTracebackAndStopsTheProgramInOrder)
{
    Boot({{"script/main.lua", "local function fail() error('broken main') end\n"
                              "function main() coroutine.yield() fail() end\n"}});
    FramesUntilRunning();
    EXPECT_TRUE(Lines().empty());
    Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_THAT(Lines(),
                ElementsAre("> GameScripter: the game script stopped with an error\n",
                            "lua error:\nscript/main.lua:1: broken main\n",
                            "lua stack dump... level 0\nC:[C]:global:error line(-1)\n",
                            "lua stack dump... level 1\nLua:script/main.lua:upvalue:fail line(1)\n",
                            "lua stack dump... level 2\nLua:script/main.lua::unnamed function line(2)\n",
                            "> ScriptFatalExit: a fatal script error stops the program\n"));
    // Reported once; the dead coroutine is not resumed again.
    m_Log.m_Lines.clear();
    Frame();
    m_Renderer.StepCatchUp();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(GameScripterTest, VersionScriptFillsTheVersionTable)
{
    struct Case {
        const char* name;
        std::optional<std::string> text;
        const char* version;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"assigns", "version = 'V2'\nbuild = 7\n", "V2", {}},
        {"number", "version = 3\n", "3", {}},
        {"missing", std::nullopt, "Ver.test", {}},
        // Reported, and the default version is used.
        {"syntax error", "version = = 1\n", "Ver.test", {"lua error:\nversion.lua:1: unexpected symbol near '='\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Log.m_Lines.clear();
        m_Host.Reset();
        m_Renderer.SetMainUpdater(nullptr);
        m_Folder.reset();
        Boot({{"version.lua", c.text}});
        FramesUntilRunning();
        EXPECT_EQ(GameScripter::GetGameVersion(), c.version);
        EXPECT_EQ(Lines(), c.log);
        // Its globals land in TARN_VERSION only.
        EXPECT_EQ(Global("rawget(_G, 'version')"), "nil");
    }
    EXPECT_EQ(Global("TARN_VERSION.build"), "nil");
}

TEST_F(GameScripterTest, VersionScriptGlobalsStayInItsTable)
{
    Boot({{"version.lua", "version = 'V2'\nbuild = 7\n"}});
    FramesUntilRunning();
    EXPECT_EQ(Global("TARN_VERSION.build"), "7");
    EXPECT_EQ(Global("build"), "nil");
}

TEST_F(GameScripterTest, RunTimeErrorInVersionScriptStopsTheProgram)
{
    // The chunk sees only its own table, so the error is one of Lua's.
    Boot({{"version.lua", "local missing\nversion = missing.field\n"}});
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_THAT(Lines(), ElementsAre("lua error:\nversion.lua:2: attempt to index local 'missing' (a nil value)\n",
                                           "> ScriptFatalExit: a fatal script error stops the program\n"));
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(m_Renderer.IsStopRequested());
}

TEST_F(GameScripterTest, ErrorInAConfigurationScriptIsReportedAndTheBootGoesOn)
{
    Boot({{"script/game_config.lua", "GameConfig = { ready = true }\nerror('config broken', 0)\nlate = true\n"}});
    FramesUntilRunning();
    EXPECT_THAT(Lines(), ElementsAre("lua error:\nconfig broken\n",
                                           "lua stack dump... level 0\nC:[C]:global:error line(-1)\n",
                                           "lua stack dump... level 1\nmain:script/game_config.lua::unnamed function line(2)\n"));
    EXPECT_EQ(Global("GameConfig.ready"), "true");
    EXPECT_EQ(Global("late"), "nil");
    EXPECT_EQ(Frames(), 1);
}

TEST_F(GameScripterTest, MissingRequiredScriptsAreEachReportedOnceAndStopTheProgram)
{
    Boot({{"script/menu.lua", std::nullopt}, {"script/game_params.lua", std::nullopt}});
    for (int i = 0; i < 6; ++i) Frame();
    // Nothing runs without them; the program stops in order instead of
    // showing a black window for ever.
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_THAT(Lines(),
                ElementsAre("> GameScripter: RegisterLibraries: cannot load the script file script/game_params.lua\n",
                            "> GameScripter: RegisterLibraries: cannot load the script file script/menu.lua\n",
                            "> ScriptFatalExit: a fatal script error stops the program\n"));
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(m_Renderer.IsStopRequested());
    EXPECT_EQ(Global("GameParams"), "nil");
}

TEST_F(GameScripterTest, MainScriptThatDoesNotCompileIsNamedAndNeverCalled)
{
    Boot({{"script/main.lua", "frames = 0\nfunction main() frames = = 1 end\n"}});
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_THAT(Lines(),
                ElementsAre("lua error:\nscript/main.lua:2: unexpected symbol near '='\n",
                            "> GameScripter: StartGame: script/main.lua defines no function main\n",
                            "> ScriptFatalExit: a fatal script error stops the program\n"));
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
}

// The game script steps with the simulation: a frame in which an online
// match waits for its peer simulates nothing and does not resume it, while
// the catch-up passes of a rollback, which simulate frames again, do.
TEST_F(GameScripterTest, AFrameThatWaitsForTheOnlinePeerDoesNotResumeMain)
{
    Boot();
    FramesUntilRunning();
    const int frames = Frames();

    m_Environment.m_FlgWaitingForPeer = true;
    Frame();
    Frame();
    EXPECT_EQ(Frames(), frames);
    m_Renderer.StepCatchUp();
    EXPECT_EQ(Frames(), frames + 1);

    m_Environment.m_FlgWaitingForPeer = false;
    Frame();
    EXPECT_EQ(Frames(), frames + 2);
    EXPECT_TRUE(Lines().empty()) << m_Log.GetText();
}

TEST_F(GameScripterTest, InputFailureShowsTheIoErrorScreenAndKeepsTheScriptsRunning)
{
    for (int failed : {3, 4}) {
        SCOPED_TRACE(failed);
        m_Host.Reset();
        m_Renderer.SetMainUpdater(nullptr);
        m_Folder.reset();
        Boot();
        FramesUntilRunning();
        m_Environment.TakeCalls();
        const std::uint32_t counted = GameScripter::GetScriptFrameCount();
        const int frames = Frames();

        m_Environment.m_InputStatus = failed;
        Frame();
        Frame();
        EXPECT_THAT(m_Environment.TakeCalls(),
                    ElementsAre("DrawCentredText I/O ERROR 32 640 360", "DrawCentredText PLEASE REBOOT 28 640 400",
                                "DrawCentredText I/O ERROR 32 640 360", "DrawCentredText PLEASE REBOOT 28 640 400"));
        EXPECT_TRUE(GameScripter::IsNoRecoverError());
        EXPECT_EQ(Frames(), frames + 2);
        EXPECT_EQ(GameScripter::GetScriptFrameCount(), counted);

        // Input back: the screen goes, the flag stays.
        m_Environment.m_InputStatus = 1;
        Frame();
        EXPECT_TRUE(m_Environment.TakeCalls().empty());
        EXPECT_TRUE(GameScripter::IsNoRecoverError());
        EXPECT_EQ(GameScripter::GetScriptFrameCount(), counted + 1);
    }
}

// Bytes of the main state's heap.
int HeapBytes(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }

TEST_F(GameScripterTest, CollectorAdvancesOnlyAtItsHookAfterDrawing)
{
    Boot();
    const int hooks = m_Renderer.CountHooks(Renderer::kHookAfterDraw);
    FramesUntilRunning();
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookAfterDraw), hooks + 1);

    // Garbage piles up: the collector does not run on its own.
    const int before = HeapBytes(Main());
    ASSERT_EQ(luaL_dostring(Main(), "for i = 1, 20000 do local t = { i, i } end"), 0);
    const int piled = HeapBytes(Main());
    EXPECT_GT(piled - before, 500 * 1024);

    // Each call of the hook does one step of work; together they collect it.
    int calls = 0;
    while (HeapBytes(Main()) > before + (piled - before) / 2 && calls < 10000) {
        m_Renderer.CallHooks(Renderer::kHookAfterDraw);
        ++calls;
    }
    EXPECT_LT(HeapBytes(Main()), before + (piled - before) / 2);
    EXPECT_GT(calls, 1);
}

// The collector never runs on its own once the game has started: the
// driver's one step a frame must keep up with a script that allocates every
// frame, or memory grows without bound.
TEST_F(GameScripterTest, CollectorDriverKeepsMemoryBoundedUnderSteadyAllocation)
{
    Boot({{"script/main.lua", "frames = 0\n"
                              "function main()\n"
                              "  while true do\n"
                              "    local garbage = {}\n"
                              "    for i = 1, 64 do garbage[i] = { i, tostring(i) .. ':' .. frames } end\n"
                              "    frames = frames + 1\n"
                              "    coroutine.yield()\n"
                              "  end\n"
                              "end\n"}});
    FramesUntilRunning();
    constexpr int kFrames = 6000;
    int peakEarly = 0;
    int peakLate = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        Frame();
        const int bytes = HeapBytes(Main());
        if (frame > 1000 && frame <= 2000) peakEarly = std::max(peakEarly, bytes);
        if (frame > kFrames - 1000) peakLate = std::max(peakLate, bytes);
    }
    EXPECT_EQ(Frames(), kFrames + 1);
    // Bounded: no growth from the early window to the late one, and far
    // below what the frames allocated in all (some 10 KB each).
    EXPECT_LE(peakLate, peakEarly + peakEarly / 4) << peakEarly << " -> " << peakLate;
    EXPECT_LT(peakLate, 4 * 1024 * 1024);
}

TEST_F(GameScripterTest, StatusLineShowsWhilePauseIsRequested)
{
    Boot();
    FramesUntilRunning();
    Frame();
    EXPECT_FALSE(m_Environment.m_StatusText);

    m_Environment.m_FlgPauseRequested = true;
    Frame();
    EXPECT_EQ(m_Environment.m_StatusText, "Ver.1.00 LocationTest:OFF\npause");

    m_Environment.m_Switches.m_FlgUndead = true;
    m_Environment.m_Switches.m_FlgMaxAI = true;
    m_Environment.m_Switches.m_FlgHiddenCharacter[1] = true;
    ASSERT_EQ(luaL_dostring(Main(), "GameConfig.is_location_test = 1"), 0);
    Frame();
    EXPECT_EQ(m_Environment.m_StatusText, "Ver.1.00 LocationTest:ON\npause\t[undead]\t[max AI]\t[hidden 2]");

    m_Environment.m_Switches.m_FlgPauseIndicate = false;
    Frame();
    EXPECT_FALSE(m_Environment.m_StatusText);
}

TEST_F(GameScripterTest, MissionTextIsReadFromTheMainTable)
{
    Boot({{"script/menu.lua", "TARN = { AIGameMissionUIText = 'beat them' }\n"}});
    FramesUntilRunning();
    EXPECT_EQ(GameScripter::GetAIGameMissionUIText(), "beat them");
    ASSERT_EQ(luaL_dostring(Main(), "TARN.AIGameMissionUIText = {}"), 0);
    EXPECT_EQ(GameScripter::GetAIGameMissionUIText(), "");
    EXPECT_EQ(lua_gettop(Main()), 0);
}

TEST_F(GameScripterTest, GameResourcesLoadOnceAndBecomeReady)
{
    Boot();
    FramesUntilRunning();
    m_Environment.TakeCalls();
    m_Log.m_Lines.clear();
    const int frameStartHooks = m_Renderer.CountHooks(Renderer::kHookFrameStart);
    const int afterDrawHooks = m_Renderer.CountHooks(Renderer::kHookAfterDraw);

    m_Host->PrepareGameResources();
    m_Host->PrepareGameResources();
    // One container each: the command table polls at frame start, the
    // collision table and the named events after drawing.
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookFrameStart), frameStartHooks + 1);
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookAfterDraw), afterDrawHooks + 2);
    EXPECT_EQ(m_Environment.TakeCalls(),
              (std::vector<std::string>{"PrepareAiEnvironment", "InstallTranslator", "PrepareImagePosition",
                                        "PrepareUiLuaTables", "PrepareAiEnvironment", "InstallTranslator",
                                        "PrepareImagePosition", "PrepareUiLuaTables"}));
    // The four base banks were asked for at the boot; while held they are
    // shared, so the preparations load none again.
    EXPECT_TRUE(BankLoadLines().empty()) << m_Log.GetText();
    EXPECT_FALSE(m_Host->IsGameResourcesReady());

    Frame();
    EXPECT_TRUE(CommandTableFactory::GetInstance().IsLoaded());
    EXPECT_TRUE(CollisionEngine::GetInstance().IsLoaded());
    EXPECT_TRUE(NamedEvent::GetInstance().IsLoaded());
    EXPECT_TRUE(m_Host->IsGameResourcesReady());
    // The containers are gone.
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookFrameStart), frameStartHooks);
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookAfterDraw), afterDrawHooks);

    m_Environment.m_FlgOthersReady = false;
    EXPECT_FALSE(m_Host->IsGameResourcesReady());
}

TEST_F(GameScripterTest, CollisionEngineReadsItsParametersAndNumbersItsBanks)
{
    Boot();
    FramesUntilRunning();
    m_Host->PrepareGameResources();
    Frame();
    CollisionEngine& engine = CollisionEngine::GetInstance();
    EXPECT_EQ(engine.GetHitBackCoef1(), 0.5f);
    EXPECT_EQ(engine.GetHitBackCoef2(), 2.0f);
    EXPECT_EQ(engine.GetBankSpecifier("common").m_BankID, 0u);
    EXPECT_EQ(engine.GetBankSpecifier("kaede").m_BankID, 1u);
    EXPECT_EQ(engine.GetBankSpecifier("kaede").m_ParamIndex, 0u);
    EXPECT_EQ(engine.GetBankSpecifier("unknown").m_BankID, 0u);
    // The table file saw no globals.
    EXPECT_EQ(Global("rect_param"), "nil");
    // Tuning values are read once: later preparations read nothing again.
    ASSERT_EQ(luaL_dostring(Main(), "GameParams.Player.hit_back_coef1 = nil GameParams.Player.hit_back_coef2 = 'x'"), 0);
    m_Host->PrepareGameResources();
    EXPECT_EQ(engine.GetHitBackCoef1(), 0.5f);
    EXPECT_EQ(engine.GetHitBackCoef2(), 2.0f);
    EXPECT_EQ(lua_gettop(Main()), 0);
}

// GameResourcesPrepare as the main library binds it: a native function that
// the game coroutine calls, which reads the main state.
int PrepareFromScript(lua_State* coroutine)
{
    static_cast<GameScripter*>(lua_touserdata(coroutine, lua_upvalueindex(1)))->PrepareGameResources();
    return 0;
}

TEST_F(GameScripterTest, ScriptErrorOnTheMainStateInsideMainIsReportedAndStopsTheProgram)
{
    Boot({{"script/main.lua",
           "function main()\n"
           "  coroutine.yield()\n"
           "  setmetatable(GameParams.Player, { __index = function() error('broken params', 0) end })\n"
           "  GameParams.Player.hit_back_coef1 = nil\n"
           "  prepare()\n"
           "  while true do coroutine.yield() end\n"
           "end\n"}});
    FramesUntilRunning();
    lua_pushlightuserdata(Main(), m_Host.Get());
    lua_pushcclosure(Main(), &PrepareFromScript, 1);
    lua_setglobal(Main(), "prepare");
    m_Log.m_Lines.clear();

    Frame();
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().front(), "lua error:\nbroken params\n");
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(m_Renderer.IsStopRequested());
    EXPECT_EQ(m_Host->GetStep(), Step::kIdle);
    EXPECT_FALSE(m_Host->IsCatchUpStepSet());
    // The coefficients read before stay.
    EXPECT_EQ(CollisionEngine::GetInstance().GetHitBackCoef1(), 1.0f);
    EXPECT_EQ(lua_gettop(Main()), 0);
}

TEST_F(GameScripterTest, CollisionTableThatDoesNotCompileIsNamedAndStopsTheProgram)
{
    Boot({{"fighter/collision_table.lua", "judge_table = = {}\n"}});
    FramesUntilRunning();
    m_Log.m_Lines.clear();
    m_Host->PrepareGameResources();
    Frame();
    EXPECT_THAT(Lines(), ElementsAre("lua error:\nfighter/collision_table.lua:1: unexpected symbol near '='\n",
                                     "> ScriptFatalExit: a fatal script error stops the program\n"));
    EXPECT_FALSE(CollisionEngine::GetInstance().IsLoaded());
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(m_Renderer.IsStopRequested());
}

// Native reads of the scripts' tables may meet metamethods that fail; they
// run protected, so the error is reported and fatal, never a crash or a
// panic that a coroutine resume would swallow.
TEST_F(GameScripterTest, NativeReadsOfScriptTablesThatFailAreReportedAndFatal)
{
    Boot();
    FramesUntilRunning();
    m_Host->PrepareGameResources();
    Frame();
    ASSERT_TRUE(CollisionEngine::GetInstance().IsLoaded());
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
    m_Log.m_Lines.clear();

    ASSERT_EQ(luaL_dostring(Main(), "local guard = { __index = function() error('guarded', 0) end }\n"
                                    "TARN_VERSION.version = nil setmetatable(TARN_VERSION, guard)"),
              0);
    EXPECT_EQ(GameScripter::GetGameVersion(), "");
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().front(), "lua error:\nguarded\n");
    EXPECT_EQ(lua_gettop(Main()), 0);
}

TEST_F(GameScripterTest, FailedResourceLoadIsReportedOnceAndNeverReady)
{
    Boot({{"fighter/command_table.lua", std::nullopt}});
    FramesUntilRunning();
    m_Host->PrepareGameResources();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(m_Host->IsGameResourcesReady());
    EXPECT_THAT(Lines(), testing::Contains("> LuaCodeContainer: cannot load fighter/command_table.lua\n").Times(1));
}

TEST_F(GameScripterTest, DestroyingTheHostReleasesItsState)
{
    Boot();
    FramesUntilRunning();
    const int afterDrawHooks = m_Renderer.CountHooks(Renderer::kHookAfterDraw);
    m_Renderer.SetMainUpdater(nullptr);
    m_Host.Reset();
    EXPECT_FALSE(GameScripter::GetMainLuaState());
    EXPECT_EQ(GameScripter::GetSystemSoundObject(), nullptr);
    EXPECT_EQ(m_Renderer.CountHooks(Renderer::kHookAfterDraw), afterDrawHooks - 1);
}

} // namespace
} // namespace application
