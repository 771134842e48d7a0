#include "app/ai/AIFactory.h"

#include <cstring>

#include "app/ai/AiScriptFunctions.h"
#include "app/ai/ScriptAI.h"
#include "app/anim/AnimDelegateBase.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/scene/SceneManager.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// Size of the main state's collector step per AI frame.
constexpr int kCollectorStepSize = 2;

bool Equals(const char* value, const char* text) { return value && std::strcmp(value, text) == 0; }

} // namespace

AIFactory& AIFactory::GetInstance()
{
    static AIFactory* const instance = [] {
        // The Renderer is built first so that it outlives the factory, whose
        // destruction leaves its list.
        Renderer& renderer = Renderer::GetInstance();
        static AIFactory factory(renderer);
        return &factory;
    }();
    return *instance;
}

AIFactory::AIFactory(Renderer& renderer) : m_EnvironmentRef(LUA_NOREF), m_Renderer(&renderer)
{
    JoinRendererList(renderer, Renderer::kHookEndOfFrame);
}

AIFactory::~AIFactory() { m_LuaState.Reset(); }

// ---------------------------------------------------------------------------
// Environment and scripts

void AIFactory::RegisterAiEnv() { RegisterAiEnv(GameScripter::GetMainLuaState()); }

void AIFactory::RegisterAiEnv(halde::HdRefCountablePtr<LuaState> state)
{
    if (m_LuaState || !state) return;
    m_LuaState = std::move(state);
    lua_State* L = m_LuaState->GetState();
    const int top = lua_gettop(L);

    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "_G");
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    m_EnvironmentRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    luaL_register(L, nullptr, GetAiScriptFunctions());
    lua_setfield(L, -2, "ai");
    lua_newtable(L);
    lua_setfield(L, -2, "TrainingModeOption");
    lua_settop(L, top);

    LuaCodeContainer::Launch(*this, *m_Renderer);
}

void AIFactory::RunScripts(const FileData& config, const FileData& script)
{
    RunScripts(config.GetText(), script.GetText());
}

void AIFactory::RunScripts(std::string_view config, std::string_view script)
{
    if (!m_LuaState) return;
    lua_State* L = m_LuaState->GetState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_EnvironmentRef);
    lua_createtable(L, kAvatarConfigEntries, 0);
    lua_setfield(L, -2, "Avatar_Config");
    try {
        RunChunk(config, kConfigChunkName);
        RunChunk(script, kScriptChunkName);
    } catch (...) {
        // After an error outside any protected call the state may only be
        // closed; the stack is left as it is.
        m_FlgStopped = true;
        throw;
    }
    m_LuaState->TraceTable(-1, "ai_env");
    lua_settop(L, top);
    m_LuaState->StepCollector(LUA_GCCOLLECT, 0);
    m_FlgLoaded = true;
}

// The environment table is on the top of the stack.
void AIFactory::RunChunk(std::string_view text, const char* chunkName)
{
    lua_State* L = m_LuaState->GetState();
    if (m_LuaState->LoadBuffer(text.data(), text.size(), chunkName) != 0) {
        // Reported by LoadBuffer; as fatal as an error while running.
        ScriptFatalExit::Record();
        throw LuaUnprotectedError();
    }
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_call(L, 0, 0);
}

void AIFactory::ReleaseLuaState()
{
    ai_detail::ScriptAI::GetAll().ForEach([](ai_detail::ScriptAI& ai) { ai.ReleaseLuaState(); });
    if (m_LuaState) luaL_unref(m_LuaState->GetState(), LUA_REGISTRYINDEX, m_EnvironmentRef);
    m_EnvironmentRef = LUA_NOREF;
    m_LuaState.Reset();
    m_FlgStopped = true;
}

halde::HdRefCountablePtr<AI> AIFactory::MakeScriptAI(int side)
{
    if (!m_LuaState || m_FlgStopped) return nullptr;
    lua_State* L = m_LuaState->GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_EnvironmentRef);
    halde::HdRefCountablePtr<AI> ai = halde::MakeRefCounted<ai_detail::ScriptAI>(side, *m_LuaState);
    lua_pop(L, 1);
    return ai;
}

// ---------------------------------------------------------------------------
// The AI frame

void AIFactory::Update(int code)
{
    SceneManager& scenes = SceneManager::GetInstance();
    // The fighters' training rules ask the same question of the battle.
    AiShared::TrainingMode = BattleEnvironment::HasTrainingScene();
    AiShared::TrialDummyMode = scenes.HasScene("trial_battle_bg_scene");

    const GamePause& pause = GamePause::GetInstance();
    if (code == Renderer::kHookEndOfFrame && !pause.m_FlgPauseReply && !pause.m_FlgTrainingPause &&
        AnimObj::AllInstanceSlowTickCounter::GetInstance().IsTickFrame()) {
        try {
            Step();
        } catch (const LuaUnprotectedError&) {
            m_FlgStopped = true;
            ScriptFatalExit::Request(*m_Renderer);
        }
        // A fatal error raised on the main state inside a coroutine reaches
        // the resume only as a bare status; it was recorded where raised.
        if (ScriptFatalExit::RequestIfRecorded(*m_Renderer)) m_FlgStopped = true;
    }
    AiShared::TestModeDifficulty = false;
}

void AIFactory::Step()
{
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        const auto index = static_cast<std::size_t>(side);
        AiShared::MissileCountPrev[index] = AiShared::MissileCount[index];
        // The projectiles the side had out in the last completed frame, as
        // the port rolled them after the collision pass.
        AiShared::MissileCount[index] = PlayerPort::GetInstance().GetPreviousMissileCount(side);
    }
    lua_State* L = (m_LuaState && !m_FlgStopped) ? m_LuaState->GetState() : nullptr;
    if (L) m_LuaState->StepCollector(LUA_GCSTEP, kCollectorStepSize);
    if (!m_FlgStopped) ResumeScriptAIs();
    AiShared::SenseFlags = {0, 0};
    ai_detail::ScriptAI::s_Current = nullptr;
    ai_detail::ScriptAI::s_CurrentSide = 0;
    // The script host drives the collector with explicit steps.
    if (L) lua_gc(L, LUA_GCSTOP, 0);
    if ((CheatSwitches::GetInstance().m_Flags2 & CheatSwitches::kAIInfo) != 0) DrawDebugInfo();
}

// The walk pins the AI it resumes and the next one: a script may release
// both fighters' AIs (and make new ones at the list's front) while it runs.
// A pinned AI stays linked, so the next link is read from a live object;
// one that was released meanwhile is skipped by its Resume.
void AIFactory::ResumeScriptAIs()
{
    ai_detail::ScriptAI::List& list = ai_detail::ScriptAI::GetAll();
    ai_detail::ScriptAI::Pin current(list.GetFirst());
    while (current) {
        ai_detail::ScriptAI* following = nullptr;
        if (current.Get() != list.GetLast()) {
            following = static_cast<ai_detail::ScriptAI*>(current->ai_detail::ScriptAILink::GetNext());
        }
        ai_detail::ScriptAI::Pin next(following);
        current->Resume();
        current = std::move(next);
    }
}

// Player 1's category ends at the screen's middle, player 2's starts there.
void AIFactory::DrawDebugInfo() const
{
    ScreenTextDrawer& drawer = ScreenTextDrawer::GetInstance();
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        AnimDelegateBase* body = PlayerPort::GetInstance().GetBodyDelegate(side);
        const char* name = body ? GetActionCategoryName(body->GetCategory()) : nullptr;
        if (!name) continue;
        drawer.DrawText(name, 12, side == 0 ? ScreenTextDrawer::kAlignRight : ScreenTextDrawer::kAlignLeft,
                        ScreenTextDrawer::kAlignTop, false, 640, 612);
    }
}

// ---------------------------------------------------------------------------
// Training options

void AIFactory::PushTrainingModeOption(const char* name, const char* value)
{
    if (!m_LuaState || !name) return;
    lua_State* L = m_LuaState->GetState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_EnvironmentRef);
    lua_getfield(L, -1, "TrainingModeOption");
    if (lua_istable(L, -1)) {
        if (value) {
            lua_pushstring(L, value);
        } else {
            lua_pushnil(L);
        }
        lua_setfield(L, -2, name);
    }
    lua_settop(L, top);
    m_FlgTrainingSelectAction = false;
    SetTrainingFlags(name, value);
}

std::string AIFactory::GetTrainingModeOption(const char* name) const
{
    if (!m_LuaState || !name) return {};
    lua_State* L = m_LuaState->GetState();
    const int top = lua_gettop(L);
    std::string value;
    // Raw reads: a script's metatables cannot raise here.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_EnvironmentRef);
    lua_pushliteral(L, "TrainingModeOption");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING) value.assign(lua_tostring(L, -1), lua_objlen(L, -1));
    }
    lua_settop(L, top);
    return value;
}

void AIFactory::SetTrainingFlags(std::string_view name, const char* value)
{
    if (name == "ACTION") {
        m_FlgTrainingActionNotCpu = !Equals(value, "CPU");
        m_FlgTrainingActionBStep = Equals(value, "B_STEP");
        m_FlgTrainingActionDash = Equals(value, "DASH");
        m_FlgTrainingActionForward = Equals(value, "FORWARD");
        m_FlgTrainingActionBack = Equals(value, "BACK");
        m_FlgTrainingActionStand = Equals(value, "STAND");
        m_FlgTrainingActionCrouch = Equals(value, "CROUCH");
        m_FlgTrainingActionPlayer = Equals(value, "PLAYER");
    } else if (name == "GUARD") {
        m_FlgTrainingGuardHit = Equals(value, "ONE_HIT_GUARD") || Equals(value, "ALL_GUARD");
        m_FlgTrainingGuard = Equals(value, "GUARD") || Equals(value, "ONE_HIT_GUARD") || Equals(value, "ALL_GUARD") ||
                             Equals(value, "RANDOM_GUARD") || Equals(value, "ONE_GUARD_JUMP");
        m_FlgTrainingGuardCrash = Equals(value, "CRASH");
        m_FlgTrainingGuardCancelAttack = Equals(value, "GUARD_CANCEL_ATTACK");
        m_FlgTrainingGuardCancelShift = Equals(value, "GUARD_CANCEL_SHIFT");
    } else if (name == "COUNTER_HIT") {
        m_FlgTrainingCounterOneAttack = Equals(value, "ONE_ATTACK");
        m_FlgTrainingCounterRandom = Equals(value, "RANDOM");
    } else if (name == "PASSIVE_MOVE") {
        m_FlgTrainingPassiveMove = Equals(value, "ON");
    } else if (name == "SELECT") {
        static constexpr const char* kModes[] = {"COMMAND_LIST", "FORWARD", "JUMP", "RESTART"};
        for (int mode = 0; mode < 4; ++mode) {
            if (Equals(value, kModes[mode])) m_TrainingSelectMode = mode;
        }
    }
}

// ---------------------------------------------------------------------------
// Script loading

AIFactory::LuaCodeContainer* AIFactory::LuaCodeContainer::Launch(AIFactory& factory, Renderer& renderer)
{
    if (!renderer.GetDevice()) return nullptr;
    return new LuaCodeContainer(factory, renderer);
}

AIFactory::LuaCodeContainer::LuaCodeContainer(AIFactory& factory, Renderer& renderer)
    : m_Factory(&factory), m_Renderer(&renderer)
{
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    m_Config = registry.Load<FileData>(kConfigPath);
    m_Script = registry.Load<FileData>(kScriptPath);
    JoinRendererList(renderer, Renderer::kHookFrameStart);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

void AIFactory::LuaCodeContainer::OnRendererEvent(int code)
{
    if (code == Renderer::kHookShutdown) {
        delete this;
        return;
    }
    Poll();
}

void AIFactory::LuaCodeContainer::Poll()
{
    if (m_Config.GetState() != kPollStateLoaded || m_Script.GetState() != kPollStateLoaded) {
        // Each missing file is named once, the second as well as the first.
        const FileContentsRef* loads[] = {&m_Config, &m_Script};
        const char* paths[] = {kConfigPath, kScriptPath};
        for (int file = 0; file < 2; ++file) {
            if (loads[file]->GetState() != kPollStateFailed || m_FlgFailureReported[file]) continue;
            m_FlgFailureReported[file] = true;
            halde::DebugLogPrintf("> AIFactory: cannot load %s\n", paths[file]);
        }
        return;
    }
    halde::HdRefCountablePtr<FileData> config;
    halde::HdRefCountablePtr<FileData> script;
    m_Config.Poll(config);
    m_Script.Poll(script);
    if (config && script) {
        try {
            m_Factory->RunScripts(*config, *script);
        } catch (const LuaUnprotectedError&) {
            ScriptFatalExit::Request(*m_Renderer);
        }
    }
    delete this;
}

} // namespace application
