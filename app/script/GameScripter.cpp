#include "app/script/GameScripter.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/script/GameScripterEnvironment.h"
#include "app/script/LuaLogCategory.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/MainLuaLibrary.h"
#include "app/script/ScriptFatalExit.h"
#include "app/sound/WwiseGameObject.h"
#include "app/sound/WwiseIntegrator.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

halde::HdRefCountablePtr<LuaState> g_MainLuaState;
std::unique_ptr<WwiseGameObject> g_SystemSoundObject;
bool g_FlgNoRecoverError = false;
std::uint32_t g_ScriptFrameCount = 0;

// The input root's statuses after which input never comes back.
constexpr int kInputStatusFailed = 3;
constexpr int kInputStatusNoInputSystem = 4;

// The draw methods of the battle that stay alive for the program's life.
constexpr std::array kRetainedDrawMethods = {
    "fighter_in_battle",
    "fighter_full_color",
    "fx_light0_na",
    "fx_solid0_na",
    "fx_light0_na_modify_hsv",
    "fx_solid0_na_modify_hsv",
    "fighter_ccmode_base",
    "fighter_ccmode_alter",
    "fighter_fire_damage",
    "fighter_redskin",
};

// Labels of the five hidden-character unlock switches in the status line.
constexpr std::array kHiddenCharacterLabels = {"\t[hidden 1]", "\t[hidden 2]", "\t[hidden 3]", "\t[hidden 4]",
                                               "\t[hidden 5]"};

// The field of a global table as text: strings and numbers convert, other
// types give "". The stack is left as it was found. The tables are the
// scripts' (and may carry metamethods), and the main library asks from
// inside the game coroutine: the reads run protected.
std::string ReadGlobalField(const char* table, const char* field)
{
    if (!g_MainLuaState) return {};
    std::string text;
    CallLuaProtected(g_MainLuaState->GetState(), [&](lua_State* state) {
        lua_getglobal(state, table);
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, field);
        if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
            std::size_t length = 0;
            const char* chars = lua_tolstring(state, -1, &length);
            text.assign(chars, length);
        }
    });
    return text;
}

// GameConfig.is_location_test is neither nil nor false.
bool IsLocationTest(lua_State* main)
{
    bool result = false;
    CallLuaProtected(main, [&result](lua_State* state) {
        lua_getglobal(state, "GameConfig");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, "is_location_test");
        result = lua_toboolean(state, -1) != 0;
    });
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// The six script files, all queued at once when the host is made.

class GameScripter::ScriptLoader {
public:
    enum File : int { kVersion, kGameParams, kGameConfig, kSoundConfig, kMain, kMenu, kFileCount };
    static constexpr std::array<const char*, kFileCount> kPaths = {
        "version.lua", "script/game_params.lua", "script/game_config.lua", "script/sound_config.lua",
        "script/main.lua", "script/menu.lua"};

    ScriptLoader()
    {
        FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
        for (int file = 0; file < kFileCount; ++file) m_Loads[file] = registry.Load<FileData>(kPaths[file]);
    }

    // "version.lua" has finished (loaded or failed) and every other file is
    // loaded.
    bool IsReady()
    {
        PollAll();
        if (!m_Contents[kVersion] && m_Loads[kVersion].GetState() != kPollStateFailed) return false;
        for (int file = kGameParams; file < kFileCount; ++file) {
            if (!m_Contents[file]) return false;
        }
        return true;
    }

    bool HasFailed(int file) const { return !m_Contents[file] && m_Loads[file].GetState() == kPollStateFailed; }

    // A file is still on its way (neither loaded nor failed).
    bool IsAnyPending() const
    {
        for (int file = 0; file < kFileCount; ++file) {
            if (!m_Contents[file] && m_Loads[file].GetState() != kPollStateFailed) return true;
        }
        return false;
    }

    // The chunk name of a file: its data path, so messages name the file
    // ("script/main.lua:2: ...").
    static std::string GetChunkName(int file) { return std::string("@") + kPaths[file]; }

    const FileData* GetContents(int file) const { return m_Contents[file].Get(); }

private:
    void PollAll()
    {
        for (int file = 0; file < kFileCount; ++file) {
            if (!m_Contents[file]) m_Loads[file].Poll(m_Contents[file]);
        }
    }

    std::array<FileContentsRef, kFileCount> m_Loads;
    std::array<halde::HdRefCountablePtr<FileData>, kFileCount> m_Contents;
};

// ---------------------------------------------------------------------------
// The sound banks every scene needs; asking for them starts their loads.

class GameScripter::BaseSoundBanks {
public:
    static constexpr std::array kNames = {"Init", "bgm", "system_se", "announce_voice"};

    BaseSoundBanks()
    {
        WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
        for (std::size_t i = 0; i < kNames.size(); ++i) m_Banks[i] = sound.LoadBank(kNames[i]);
    }

    // None is still loading; a bank that failed counts as finished.
    bool AreSettled() const
    {
        for (const auto& bank : m_Banks) {
            if (bank->GetState() == WwiseBank::kStateLoading) return false;
        }
        return true;
    }

private:
    std::array<halde::HdRefCountablePtr<WwiseBank>, kNames.size()> m_Banks;
};

// ---------------------------------------------------------------------------
// Paces the main state's collector: stopped, and advanced by one incremental
// step once per frame after drawing, so that collection work is spread over
// the frames instead of landing inside script code.

class GameScripter::LuaGCDriver final : public RendererHook {
public:
    LuaGCDriver(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer)
        : m_State(std::move(state)), m_Renderer(&renderer)
    {
    }

    void OnRendererEvent(int /*code*/) override
    {
        // A step that fails is recorded as a fatal script error.
        m_State->StepCollector(LUA_GCSTEP, 1);
        lua_gc(m_State->GetState(), LUA_GCSTOP, 200);
        ScriptFatalExit::RequestIfRecorded(*m_Renderer);
    }

private:
    halde::HdRefCountablePtr<LuaState> m_State;
    Renderer* m_Renderer;
};

// ---------------------------------------------------------------------------

// At the frame loop's shutdown (after the host has been let go, before the
// device and the sound engine are deleted) every holder of the main state
// drops its reference, so that the state closes, and its __gc handlers run,
// while the device and the sound engine still exist. The scene manager lets
// go in its own shutdown hook.
namespace {

class MainStateCloser final : public RendererHook {
public:
    MainStateCloser(Renderer& renderer, GameScripterEnvironment& environment)
        : m_Renderer(&renderer), m_Environment(&environment)
    {
        JoinRendererList(renderer, Renderer::kHookShutdown);
    }

    void OnRendererEvent(int code) override
    {
        if (code != Renderer::kHookShutdown) return;
        m_Environment->ReleaseComponentScripts(*m_Renderer);
        g_MainLuaState.Reset();
    }

private:
    Renderer* m_Renderer;
    GameScripterEnvironment* m_Environment;
};

std::unique_ptr<MainStateCloser> g_MainStateCloser;

// The program shuts the frame loop down before it returns; a process that
// leaves the renderer to its static destructor (a test) would otherwise call
// the closer after the holders, made later, are gone. Registered after the
// renderer exists, this runs before its destructor.
void LeaveRendererAtExit() { g_MainStateCloser.reset(); }

} // namespace

halde::HdRefCountablePtr<GameScripter> GameScripter::Create(Renderer& renderer, GameScripterEnvironment& environment)
{
    g_MainStateCloser.reset();
    g_MainStateCloser = std::make_unique<MainStateCloser>(renderer, environment);
    static const bool s_FlgLeavesAtExit = std::atexit(&LeaveRendererAtExit) == 0;
    static_cast<void>(s_FlgLeavesAtExit);
    g_MainLuaState = LuaState::Create();
    g_MainLuaState->GetOrCreateTable(LUA_GLOBALSINDEX, "TARN_VERSION");
    lua_pop(g_MainLuaState->GetState(), 1);
    auto host = halde::MakeRefCounted<GameScripter>(renderer, environment);
    g_SystemSoundObject.reset();
    g_SystemSoundObject = WwiseIntegrator::GetInstance().CreateGameObject();
    g_SystemSoundObject->SetPosition({{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.1f}});
    return host;
}

GameScripter::GameScripter(Renderer& renderer, GameScripterEnvironment& environment)
    : m_Renderer(&renderer),
      m_Environment(&environment),
      m_GameCoroutine(LuaThread::Create(g_MainLuaState)),
      m_ScriptLoader(std::make_unique<ScriptLoader>())
{
}

GameScripter::~GameScripter()
{
    g_SystemSoundObject.reset();
    m_GCDriver.reset();
    m_GameCoroutine.Reset();
    g_MainLuaState.Reset();
    m_ScriptLoader.reset();
    m_BaseSoundBanks.reset();
    m_GCDriver.reset();
}

const halde::HdRefCountablePtr<LuaState>& GameScripter::GetMainLuaState() noexcept { return g_MainLuaState; }
WwiseGameObject* GameScripter::GetSystemSoundObject() noexcept { return g_SystemSoundObject.get(); }
std::string GameScripter::GetGameVersion() { return ReadGlobalField("TARN_VERSION", "version"); }
std::string GameScripter::GetAIGameMissionUIText() { return ReadGlobalField("TARN", "AIGameMissionUIText"); }
bool GameScripter::IsNoRecoverError() noexcept { return g_FlgNoRecoverError; }
std::uint32_t GameScripter::GetScriptFrameCount() noexcept { return g_ScriptFrameCount; }

GameScripter::Step GameScripter::GetStep() const noexcept
{
    if (m_Step == &GameScripter::Init) return Step::kInit;
    if (m_Step == &GameScripter::WaitForInput) return Step::kWaitForInput;
    if (m_Step == &GameScripter::RegisterLibraries) return Step::kRegisterLibraries;
    if (m_Step == &GameScripter::StartGame) return Step::kStartGame;
    if (m_Step == &GameScripter::RunScript) return Step::kRunScript;
    return Step::kIdle;
}

void GameScripter::Update(halde::HdDevice* device)
{
    try {
        (this->*m_Step)(device);
    } catch (const LuaUnprotectedError&) {
        StopAfterUnprotectedError();
        return;
    }
    StopAfterRecordedFatalError();
}

void GameScripter::CatchUpStep()
{
    if (!m_AuxStep) return;
    try {
        (this->*m_AuxStep)();
    } catch (const LuaUnprotectedError&) {
        StopAfterUnprotectedError();
        return;
    }
    StopAfterRecordedFatalError();
}

// The error has been reported by the state's panic function; no script runs
// any more, and the program stops through its normal shutdown.
void GameScripter::StopAfterUnprotectedError()
{
    m_Step = &GameScripter::Idle;
    m_AuxStep = nullptr;
    ScriptFatalExit::Request(*m_Renderer);
}

// A fatal error that did not come back here as an exception: raised on
// another state inside the game coroutine (lua_resume keeps only a bare
// status of it) or reported by CallLuaProtected. Checked after every step,
// so after every resume, protected call and buffer run of the host.
void GameScripter::StopAfterRecordedFatalError()
{
    if (ScriptFatalExit::IsRecorded()) StopAfterUnprotectedError();
}

// ---------------------------------------------------------------------------
// Steps

void GameScripter::Init(halde::HdDevice* device)
{
    // The base banks are asked for at once, so that each is loaded or
    // reported from the start; PrepareGameResources replaces them later.
    if (!m_BaseSoundBanks) m_BaseSoundBanks = std::make_unique<BaseSoundBanks>();
    m_Environment->AttachSceneManager(device);
    m_Renderer->SetDebugUpdater(m_Environment->MakeDebugViewer());
    m_Renderer->SetDrawUpdater(m_Environment->MakeDrawOrderTable());
    m_Step = &GameScripter::WaitForInput;
}

void GameScripter::WaitForInput(halde::HdDevice* /*device*/)
{
    if (m_Environment->GetInputStatus() == 0) return;
    m_Step = &GameScripter::RegisterLibraries;
}

void GameScripter::RegisterLibraries(halde::HdDevice* /*device*/)
{
    if (!m_ScriptLoader->IsReady()) {
        ReportFailedScriptLoad();
        return;
    }
    RunVersionScript();
    // A failing script has been reported; the boot goes on with whatever it
    // defined before the error.
    RunScriptFile(ScriptLoader::kGameParams);
    RunScriptFile(ScriptLoader::kGameConfig);
    RunScriptFile(ScriptLoader::kSoundConfig);
    for (const MainLuaLibrary& library : m_Environment->GetMainLuaLibraries()) library.m_Register(*g_MainLuaState, *this);
    RunScriptFile(ScriptLoader::kMenu);
    RunScriptFile(ScriptLoader::kMain);
    m_ScriptLoader.reset();
    m_Step = &GameScripter::StartGame;
}

// A required script that cannot be loaded would leave the boot waiting for
// ever behind a black window: each one is named once, and once no load is
// pending any more the program stops in order (exit code 1).
void GameScripter::ReportFailedScriptLoad()
{
    bool failed = false;
    for (int file = ScriptLoader::kGameParams; file < ScriptLoader::kFileCount; ++file) {
        if (!m_ScriptLoader->HasFailed(file)) continue;
        failed = true;
        if (m_ReportedLoadFailures[file]) continue;
        m_ReportedLoadFailures[file] = true;
        halde::DebugLogPrintf("> GameScripter: RegisterLibraries: cannot load the script file %s\n",
                              ScriptLoader::kPaths[file]);
    }
    if (failed && !m_ScriptLoader->IsAnyPending()) ScriptFatalExit::Record();
}

// "version.lua" assigns its globals into the table TARN_VERSION. It runs
// without protection: a run-time error there stops the program. A file that
// is missing, or that does not compile (reported), gives the default version.
void GameScripter::RunVersionScript()
{
    LuaState& main = *g_MainLuaState;
    lua_State* state = main.GetState();
    const int top = lua_gettop(state);
    main.GetOrCreateTable(LUA_GLOBALSINDEX, "TARN_VERSION");
    const int versionTable = lua_gettop(state);
    bool ran = false;
    if (const FileData* contents = m_ScriptLoader->GetContents(ScriptLoader::kVersion)) {
        const std::string_view text = contents->GetText();
        const std::string chunkName = ScriptLoader::GetChunkName(ScriptLoader::kVersion);
        if (main.LoadBuffer(text.data(), text.size(), chunkName.c_str()) == 0) {
            lua_pushvalue(state, versionTable);
            lua_setfenv(state, -2);
            lua_call(state, 0, 0);
            ran = true;
        }
    }
    if (!ran) {
        lua_pushstring(state, kDefaultVersion);
        lua_setfield(state, versionTable, "version");
    }
    lua_settop(state, top);
}

void GameScripter::RunScriptFile(int file)
{
    lua_State* state = g_MainLuaState->GetState();
    const int top = lua_gettop(state);
    const std::string_view text = m_ScriptLoader->GetContents(file)->GetText();
    const std::string chunkName = ScriptLoader::GetChunkName(file);
    // A compile error leaves its message on the stack.
    g_MainLuaState->DoBuffer(text.data(), text.size(), chunkName.c_str());
    lua_settop(state, top);
}

void GameScripter::StartGame(halde::HdDevice* /*device*/)
{
    if (!m_Environment->IsSceneManagerActive()) return;
    m_Environment->BindBattleShaderParams();
    for (const char* name : kRetainedDrawMethods) m_Environment->RetainDrawMethod(name);

    // main goes to the bottom of the coroutine's stack; the values above it
    // (none on a fresh coroutine) are its arguments.
    lua_State* coroutine = m_GameCoroutine->GetState();
    lua_getglobal(coroutine, "main");
    if (!lua_isfunction(coroutine, -1)) {
        // "script/main.lua" did not compile (reported) or defines no main:
        // calling nil would only add a misleading second error, and without
        // main the game can never start.
        lua_settop(coroutine, 0);
        halde::DebugLogPrintf("> GameScripter: StartGame: script/main.lua defines no function main\n");
        ScriptFatalExit::Record();
        return;
    }
    lua_insert(coroutine, 1);
    m_GameStatus = m_GameCoroutine->Resume(lua_gettop(coroutine) - 1);
    CheckGameStatus();

    m_GCDriver.reset();
    m_GCDriver = std::make_unique<LuaGCDriver>(g_MainLuaState, *m_Renderer);
    m_GCDriver->JoinRendererList(*m_Renderer, Renderer::kHookAfterDraw);
    m_Step = &GameScripter::RunScript;
    m_AuxStep = &GameScripter::CatchUpScript;
}

void GameScripter::RunScript(halde::HdDevice* /*device*/)
{
    const int inputStatus = m_Environment->GetInputStatus();
    if (inputStatus == kInputStatusFailed || inputStatus == kInputStatusNoInputSystem) {
        m_Environment->DrawCentredText("I/O ERROR", 32, 640, 360);
        m_Environment->DrawCentredText("PLEASE REBOOT", 28, 640, 400);
        g_FlgNoRecoverError = true;
        // The scripts still run, so that they can react.
        ResumeGame();
        return;
    }
    // The game script steps with the simulation, once for every simulated
    // frame (and once more in every catch-up pass of a rollback). A frame
    // in which an online match waits for its peer simulates nothing, yet the
    // synchroniser already counts the next frame: a script step taken there
    // would land before that frame's input step on this side and after it on
    // the peer, which did not wait.
    if (!m_Environment->IsWaitingForPeer() && ResumeGame() != LUA_YIELD) m_Step = &GameScripter::Idle;
    DrawStatusText();
    ++g_ScriptFrameCount;
}

void GameScripter::Idle(halde::HdDevice* /*device*/) {}

void GameScripter::CatchUpScript()
{
    if (ResumeGame() != LUA_YIELD) m_AuxStep = nullptr;
}

int GameScripter::ResumeGame()
{
    // A coroutine that returned or died is not resumed again (Lua would
    // answer with an error of its own, which is not the script's).
    if (m_GameStatus != LUA_YIELD) return m_GameStatus;
    lua_State* coroutine = m_GameCoroutine->GetState();
    // Values it yielded are not looked at.
    lua_settop(coroutine, 0);
    m_GameStatus = m_GameCoroutine->Resume(0);
    CheckGameStatus();
    return m_GameStatus;
}

// A fatal error has been reported where it was raised; any other error is
// reported here. Either way the game script is gone, and main never returns
// while the game runs: a program without its script would only stand frozen,
// so it stops in order (exit code 1), as after any script error outside a
// protected call.
void GameScripter::CheckGameStatus()
{
    if (m_GameStatus == LUA_YIELD || ScriptFatalExit::IsRecorded()) return;
    if (m_GameStatus != 0) {
        ReportGameError();
        ScriptFatalExit::Record();
        return;
    }
    halde::DebugLogPrintfCategory("> GameScripter: the game script's main returned\n", kLogCategoryLuaError);
    ScriptFatalExit::Record();
}

// The coroutine died of an error: its message and its call levels are still
// on its stack, so the report shows where it failed.
void GameScripter::ReportGameError()
{
    halde::DebugLogPrintfCategory("> GameScripter: the game script stopped with an error\n", kLogCategoryLuaError);
    LuaState::PrintError(m_GameCoroutine->GetState());
}

void GameScripter::DrawStatusText()
{
    const GameScripterEnvironment::StatusSwitches switches = m_Environment->GetStatusSwitches();
    if (!m_Environment->IsPauseRequested() || !switches.m_FlgPauseIndicate) {
        m_Environment->HideStatusText();
        return;
    }
    std::string text = GetGameVersion();
    text += " LocationTest:";
    text += IsLocationTest(g_MainLuaState->GetState()) ? "ON" : "OFF";
    text += "\npause";
    if (switches.m_FlgUndead) text += "\t[undead]";
    if (switches.m_FlgStopRoundTime) text += "\t[round timer stop]";
    if (switches.m_FlgMaxSkill) text += "\t[auto full S-Gauge]";
    if (switches.m_FlgMaxHD) text += "\t[auto full H-Gauge]";
    if (switches.m_FlgMaxAI) text += "\t[max AI]";
    for (std::size_t i = 0; i < kHiddenCharacterLabels.size(); ++i) {
        if (switches.m_FlgHiddenCharacter[i]) text += kHiddenCharacterLabels[i];
    }
    m_Environment->ShowStatusText(text);
}

// ---------------------------------------------------------------------------
// Game resources

void GameScripter::PrepareGameResources()
{
    LuaState& main = *g_MainLuaState;
    m_Environment->PrepareAiEnvironment(main);
    m_Environment->InstallTranslator(main);
    m_Environment->PrepareComponentScripts(g_MainLuaState, *m_Renderer);
    m_Environment->PrepareImagePosition(main);
    m_Environment->PrepareUiLuaTables(main);
    m_BaseSoundBanks = std::make_unique<BaseSoundBanks>();
}

bool GameScripter::IsGameResourcesReady()
{
    return m_Environment->IsAiEnvironmentReady() && m_Environment->IsTranslatorReady() &&
           m_Environment->AreComponentScriptsLoaded() && m_Environment->IsImagePositionReady() &&
           m_BaseSoundBanks && m_BaseSoundBanks->AreSettled();
}

} // namespace application
