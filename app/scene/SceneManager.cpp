/*
 * Drives the two scene sets from the renderer's hook events and answers native queries about
 * scenes and the Lua configuration. RegisterLuaApi takes hold of the Lua state, publishes the
 * script library and, given a device, starts the boot loader. Both sets submit draws into one
 * shared draw-order table, which is emptied once per unpaused frame, right after drawing. Queries
 * of the stage setting run script code under protected calls and put the Lua stack back before
 * they return. Once shutdown has dropped the state, the queries that need it give false or null.
 */
#include "app/scene/SceneManager.h"

#include <algorithm>
#include <cmath>

#include "app/core/PauseState.h"
#include "app/scene/Color.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneConfig.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/scene/SceneManagerBootLoader.h"
#include "app/script/LuaArguments.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// The degrees of a stage's capture rotation are converted with this pi.
constexpr float kPi = 3.1415927f;

// A number or numeric string as a float; anything else gives 0. NaN and the
// infinities raise an error naming the setting, and finite values are
// clamped to what a stored position or size may hold.
float ReadLenientFloat(lua_State* state, int index, const char* name)
{
    if (!lua_isnumber(state, index)) return 0.0f;
    float value = 0.0f;
    if (!LuaArguments::ToStoredFloat(lua_tonumber(state, index), value)) {
        luaL_error(state, "%s: finite number expected", name);
    }
    return value;
}

// The lookup honours metamethods, so a guarded table may raise an error here; in a plain table a
// missing key gives nil and therefore 0.
float ReadLenientField(lua_State* state, int table, const char* key)
{
    lua_getfield(state, table, key);
    const float value = ReadLenientFloat(state, -1, key);
    lua_pop(state, 1);
    return value;
}

// SceneConfig.BGParams.CurrentSetting(), through the table's guards; run
// under a protected call.
int CallCurrentStageSetting(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_getglobal(state, SceneManager::kLibraryName);
    lua_getfield(state, -1, "BGParams");
    lua_getfield(state, -1, "CurrentSetting");
    lua_call(state, 0, 1);
    // The two tables stay below the result on the stack; returning 1 passes on just the top value.
    return 1;
}

// Reads the shadow parameters from the setting table at index 1 into the
// ShadowParams given as light userdata at index 2; run under a protected
// call, since a drop's colour that is not a Color raises an error.
int ReadShadowParams(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    auto& out = *static_cast<ShadowParams*>(lua_touserdata(state, 2));
    out.m_ThinRate = ReadLenientField(state, 1, "shadow_thin_rate");
    lua_getfield(state, 1, "shadow_drop");
    const int drops = lua_gettop(state);
    // A setting without a drop table is still a success: the thin rate is kept and the list stays
    // empty.
    if (!lua_istable(state, drops)) return 0;
    const int count = static_cast<int>(lua_objlen(state, drops));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, drops, i);
        const int drop = lua_gettop(state);
        ShadowDrop result;
        lua_rawgeti(state, drop, 1);
        result.m_X = ReadLenientFloat(state, -1, "shadow_drop x");
        lua_rawgeti(state, drop, 2);
        result.m_Y = ReadLenientFloat(state, -1, "shadow_drop y");
        lua_rawgeti(state, drop, 3);
        const Color& colour = *SceneLuaRegistry::Check<Color>(state, -1, SceneLuaRegistry::kColor);
        for (std::size_t c = 0; c < result.m_Colour.size(); ++c) {
            // Clamps each component: 1.5 becomes 1 and -0.2 becomes 0. NaN becomes 0 as well,
            // because fmax returns the operand that is a number.
            result.m_Colour[c] = std::fmin(std::fmax(colour.m_Components[c], 0.0f), 1.0f);
        }
        out.m_Drops.push_back(result);
        // Pops the drop and its three values, so the stack does not grow with the number of drops
        // and the index in drops stays valid.
        lua_settop(state, drops);
    }
    return 0;
}

} // namespace

SceneManager& SceneManager::GetInstance()
{
    static SceneManager instance;
    return instance;
}

SceneManager::SceneManager() = default;

SceneManager::~SceneManager()
{
    // The loader was built with this manager, so it goes while the manager's members are still
    // whole.
    m_BootLoader.reset();
    // The scenes go before the Lua state that may still hold handles of
    // nodes that no scene took.
    m_BeforeRender.DeleteAll();
    m_AfterRender.DeleteAll();
}

// Falls back to the program's renderer until AttachToRenderer has stored one, so callers need not
// check for null.
Renderer& SceneManager::GetRenderer() const noexcept { return m_Renderer ? *m_Renderer : Renderer::GetInstance(); }

void SceneManager::AttachToRenderer(halde::HdDevice* device) { AttachToRenderer(Renderer::GetInstance(), device); }

void SceneManager::AttachToRenderer(Renderer& renderer, halde::HdDevice* device)
{
    m_Renderer = &renderer;
    m_Device = device;
    NamedRTFactory::GetInstance().SetDevice(device);
    DrawMethodFactory::GetInstance().SetDevice(device);
    // Earlier memberships are given up first, so that the joins below start from none.
    LeaveRendererLists();
    for (int code : {Renderer::kHookShutdown, Renderer::kHookAfterUpdate, Renderer::kHookAfterDraw,
                     Renderer::kHookCatchUp}) {
        JoinRendererList(renderer, code);
    }
}

// ---------------------------------------------------------------------------
// The Lua API

void SceneManager::RegisterLuaApi(LuaState& state)
{
    // Stored before anything else, because the node-type functions called below return at once
    // while there is no state.
    m_LuaState = halde::HdRefCountablePtr<LuaState>(&state);
    lua_State* lua = state.GetState();
    const int top = lua_gettop(lua);
    SceneConfig::Register(state);
    lua_settop(lua, top);
    // Has to follow SceneConfig::Register, since the constructors are stored in the global table
    // which that call creates.
    RegisterPendingNodeTypes();
    scene_detail::SetNodeTypesPublishedAtOnce(true);
    // A repeated registration drops the old loader here, before a new one is built and also when
    // the missing device ends the function early.
    DeleteBootLoader();
    if (!GetRenderer().GetDevice()) {
        halde::DebugLogPrintf("> SceneManager: no device: the scene configuration is not booted\n");
        return;
    }
    m_BootLoader = std::make_unique<BootLoader>(*this, GetRenderer());
}

// Does nothing until RegisterLuaApi has supplied a state. The saved top restores the stack
// whatever PublishNodeType leaves on it.
void SceneManager::RegisterNodeType(const char* name, SceneNodeFactory factory)
{
    if (!m_LuaState) return;
    lua_State* state = m_LuaState->GetState();
    const int top = lua_gettop(state);
    lua_getglobal(state, kLibraryName);
    scene_detail::PublishNodeType(state, -1, name, factory);
    lua_settop(state, top);
}

void SceneManager::RegisterPendingNodeTypes()
{
    if (!m_LuaState) return;
    // The types stay registered, so that a later main state gets them too.
    for (const auto& [name, factory] : scene_detail::GetRegisteredNodeTypes()) RegisterNodeType(name.c_str(), factory);
    lua_State* state = m_LuaState->GetState();
    lua_getglobal(state, kLibraryName);
    m_LuaState->TraceTable(-1, kLibraryName);
    lua_pop(state, 1);
}

void SceneManager::DeleteBootLoader() { m_BootLoader.reset(); }

// ---------------------------------------------------------------------------
// The frame

void SceneManager::OnRendererEvent(int code)
{
    switch (code) {
    case Renderer::kHookAfterUpdate: OnAfterUpdate(); break;
    case Renderer::kHookAfterDraw: OnAfterDraw(); break;
    case Renderer::kHookShutdown: OnShutdown(); break;
    case Renderer::kHookCatchUp: OnCatchUp(); break;
    default: break;
    }
}

void SceneManager::OnAfterUpdate()
{
    // The table is not cleared here: it already holds what the after-render scenes submitted at
    // the end of the previous frame, and the before-render draws are added to that.
    if (!m_FlgActive || PauseState::Get().IsPaused() || !m_DrawOrderTable) return;
    m_BeforeRender.Update(m_Device, *m_DrawOrderTable);
}

void SceneManager::OnAfterDraw()
{
    PauseState& pause = PauseState::Get();
    // The pause state moves on before it is tested, so a change takes effect in this same event.
    pause.Update(Renderer::kHookAfterDraw);
    if (!pause.IsPaused() && m_DrawOrderTable) {
        // The clear must sit between the frame's drawing and the after-render update. Any later,
        // it would throw away draws just submitted for the next frame; without it, draws already
        // shown would be queued again.
        m_DrawOrderTable->Clear();
        m_AfterRender.Update(m_Device, *m_DrawOrderTable);
    }
    // Runs while paused too, so the summary flags stay current.
    SummariseLiveScenes();
}

void SceneManager::SummariseLiveScenes()
{
    // The previous value limits the log to the moment the flag turns from false to true. A scene
    // that stays failed for 100 frames is named once, and another one failing in the meantime adds
    // no line.
    const bool wasLoadFailed = m_FlgLoadFailed;
    m_FlgLoadFailed = false;
    m_FlgAnyMarked = false;
    const auto summarise = [this](const SceneRoot& scene) {
        m_FlgLoadFailed = m_FlgLoadFailed || scene.GetLoadSet().IsFailed();
        m_FlgAnyMarked = m_FlgAnyMarked || scene.m_FlgMarked;
    };
    m_BeforeRender.ForEachLiveScene(summarise);
    m_AfterRender.ForEachLiveScene(summarise);
    if (!m_FlgLoadFailed || wasLoadFailed) return;
    // Such a scene never becomes ready: say which one instead of showing a
    // screen that never changes without a word.
    const auto report = [](const SceneRoot& scene) {
        if (scene.GetLoadSet().IsFailed()) {
            halde::DebugLogPrintf("> SceneManager: scene %s cannot load its files\n", scene.GetName().c_str());
        }
    };
    m_BeforeRender.ForEachLiveScene(report);
    m_AfterRender.ForEachLiveScene(report);
}

void SceneManager::OnShutdown()
{
    // Scenes are deleted first, while the draw-order table, the retained draw methods and the Lua
    // state are still held.
    m_BeforeRender.DeleteAll();
    m_AfterRender.DeleteAll();
    m_DrawOrderTable.Reset();
    m_RetainedDrawMethods.clear();
    m_Device = nullptr;
    // Held until static destruction, the reference would close the main Lua
    // state (and run its __gc handlers) after the device and the sound
    // engine are gone.
    m_LuaState.Reset();
}

void SceneManager::OnCatchUp()
{
    PauseState& pause = PauseState::Get();
    // Tested before the pause state updates, the reverse of OnAfterDraw, so a change made by the
    // update below does not affect this pass.
    if (!pause.IsPaused()) m_BeforeRender.UpdateRunningScenes();
    pause.Update(Renderer::kHookCatchUp);
}

// ---------------------------------------------------------------------------
// Scenes

bool SceneManager::HasScene(std::string_view name) const
{
    return m_AfterRender.FindScene(name) || m_BeforeRender.FindScene(name);
}

bool SceneManager::IsSceneDisposed(std::string_view name) const
{
    // Not the opposite of HasScene: a scene waiting on a disposing list is no longer live but is
    // still held, so both functions return false for it.
    return !m_BeforeRender.HoldsScene(name) && !m_AfterRender.HoldsScene(name);
}

void SceneManager::DisposeScene(std::string_view name, bool afterRender)
{
    GetSet(afterRender).DisposeScene(name);
    // The queue is run even when no live scene had the name.
    GetRenderer().RunQueuedCalls();
}

void SceneManager::DisposeAllButResident(const std::set<std::string, std::less<>>& keptNames)
{
    m_BeforeRender.DisposeAllBut(keptNames);
    m_AfterRender.DisposeAllBut(keptNames);
    GetRenderer().RunQueuedCalls();
}

// Only sets a flag on the scene, which stays live in its set. Here and in the suspend and resume
// calls, a name that is not live is ignored without a report.
void SceneManager::SetSceneEnd(std::string_view name, bool afterRender)
{
    if (SceneRoot* scene = GetSet(afterRender).FindScene(name)) scene->m_FlgEndRequested = true;
}

void SceneManager::SuspendScene(std::string_view name, bool afterRender)
{
    if (SceneRoot* scene = GetSet(afterRender).FindScene(name)) scene->m_FlgSuspended = true;
}

void SceneManager::ResumeScene(std::string_view name, bool afterRender)
{
    if (SceneRoot* scene = GetSet(afterRender).FindScene(name)) scene->m_FlgSuspended = false;
}

bool SceneManager::IsSceneReady(std::string_view name, bool afterRender) const
{
    const SceneRoot* scene = GetSet(afterRender).FindScene(name);
    return scene && scene->m_FlgReady;
}

bool SceneManager::IsSceneRunning(std::string_view name, bool afterRender) const
{
    const SceneRoot* scene = GetSet(afterRender).FindScene(name);
    return scene && scene->m_FlgRunning;
}

bool SceneManager::IsSceneExist(std::string_view name, bool afterRender) const
{
    return GetSet(afterRender).FindScene(name) != nullptr;
}

// ---------------------------------------------------------------------------
// Configuration queries

void SceneManager::RetainDrawMethod(const char* name)
{
    DrawMethodPtr method = DrawMethodFactory::GetInstance().Find(name, 0);
    // Names are not compared, so retaining the same method twice stores two references and counts
    // as two.
    if (method) m_RetainedDrawMethods.push_back(std::move(method));
}

bool SceneManager::PushCurrentStageSetting()
{
    if (!m_LuaState) return false;
    lua_State* state = m_LuaState->GetState();
    // The handler goes below the function so that lua_pcall can reach it by a fixed index. With
    // the handler at 5, a failure leaves the message at 6 and both are cut back to 4; on success
    // the handler is removed and the result slides down to 5.
    lua_pushcfunction(state, &LuaState::PrintError);
    const int handler = lua_gettop(state);
    m_LuaState->PushNativeFunction(&CallCurrentStageSetting);
    if (lua_pcall(state, 0, 1, handler) != 0) {
        lua_settop(state, handler - 1);
        return false;
    }
    lua_remove(state, handler);
    return true;
}

bool SceneManager::GetShadowParams(ShadowParams& out)
{
    if (!m_LuaState) return false;
    lua_State* state = m_LuaState->GetState();
    const int top = lua_gettop(state);
    if (!PushCurrentStageSetting()) return false;
    const int setting = lua_gettop(state);
    bool read = false;
    if (lua_istable(state, setting)) {
        // Filled as a local and moved out only on success, so an error at the third drop does not
        // leave the caller with the first two. Its address stays valid for the protected call,
        // which ends before this scope does.
        ShadowParams params;
        lua_pushcfunction(state, &LuaState::PrintError);
        const int handler = lua_gettop(state);
        m_LuaState->PushNativeFunction(&ReadShadowParams);
        lua_pushvalue(state, setting);
        lua_pushlightuserdata(state, &params);
        read = lua_pcall(state, 2, 0, handler) == 0;
        if (read) out = std::move(params);
    }
    lua_settop(state, top);
    return read;
}

bool SceneManager::GetScreenCaptureMatrix(halde::HdMatrix4& out, std::string_view path)
{
    // Set before the first early return, so that every failure leaves the identity.
    out.SetIdentity();
    if (!m_LuaState) return false;
    lua_State* state = m_LuaState->GetState();
    const int top = lua_gettop(state);
    if (!PushCurrentStageSetting()) return false;
    bool found = false;
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "screen_capture");
        // Each dotted part indexes the table reached so far; the walk stops at
        // the first value that is not a table.
        std::size_t start = 0;
        while (lua_istable(state, -1) && start <= path.size()) {
            // For the last part find gives npos, which min turns into the path's length. With
            // "left.top" the first round takes "left" and sets start to 5; the second takes "top"
            // and sets start to 9, past the length of 8, which ends the loop.
            const std::size_t dot = std::min(path.find('.', start), path.size());
            const std::string part(path.substr(start, dot - start));
            lua_getfield(state, -1, part.c_str());
            start = dot + 1;
        }
        if (lua_istable(state, -1)) {
            const int rect = lua_gettop(state);
            // In a plain table absent fields read as 0: without rotate the rectangle is not
            // turned, and without width it collapses to a line, yet the result is still true.
            const float width = ReadLenientField(state, rect, "width");
            const float height = ReadLenientField(state, rect, "height");
            const float x = ReadLenientField(state, rect, "x");
            const float y = ReadLenientField(state, rect, "y");
            const float rotate = ReadLenientField(state, rect, "rotate");
            halde::HdMatrix4 matrix = halde::HdMatrix4::RotationZ(rotate * kPi / 180.0f);
            // The translation sits in the fourth row, so points are row vectors and the product
            // below scales first, then rotates, then moves. With width 200, height 100, x 50, y 20
            // and no rotation, the corner (1, 1) becomes (100, 50) and then (150, 70); x and y are
            // thus the rectangle's centre. The zero scale flattens z.
            matrix(3, 0) = x;
            matrix(3, 1) = y;
            out = halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(width / 2.0f, height / 2.0f, 0.0f), matrix);
            found = true;
        }
    }
    // Drops the setting and every table the walk left on the stack, however deep the path went.
    lua_settop(state, top);
    return found;
}

SceneShaderMatrixPtr SceneManager::FindShaderMatrix(const char* name) const
{
    // The namespace must be spelt out: inside the class the plain name finds this one-argument
    // member and hides the free function. The same holds for the two lookups below.
    return m_LuaState ? application::FindShaderMatrix(m_LuaState->GetState(), name) : nullptr;
}

SceneShaderFloat4Ptr SceneManager::FindShaderFloat4(const char* name) const
{
    return m_LuaState ? application::FindShaderFloat4(m_LuaState->GetState(), name) : nullptr;
}

SceneShaderParamPtr SceneManager::FindShaderParam(const char* name) const
{
    return m_LuaState ? application::FindShaderParam(m_LuaState->GetState(), name) : nullptr;
}

} // namespace application
