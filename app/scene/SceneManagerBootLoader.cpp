/*
 * Brings the scene configuration up step by step from the renderer's after-draw events, so no call
 * blocks on a file. The constructor starts both loads, and later events poll them until both texts
 * are held. The scripts then run once, SceneConfig first, and m_FlgScriptsRun sends later events
 * straight to the shader and device checks. Each way out, whether success, failure or shutdown,
 * ends in the manager's DeleteBootLoader, after which no member may be touched.
 */
#include "app/scene/SceneManagerBootLoader.h"

#include "app/io/FileContentsRegistry.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// SceneConfig.basic_scene.Start(), through the table's guards; run under a
// protected call.
int CallBasicSceneStart(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Each lookup leaves its value on the stack, so -1 is always the table just fetched; a missing
    // field raises an error that the caller's lua_pcall catches.
    lua_getglobal(state, SceneManager::kLibraryName);
    lua_getfield(state, -1, SceneManager::kBasicSceneName);
    lua_getfield(state, -1, "Start");
    lua_call(state, 0, 0);
    return 0;
}

} // namespace

SceneManager::BootLoader::BootLoader(SceneManager& manager, Renderer& renderer)
    : m_Manager(&manager), m_Renderer(&renderer)
{
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    m_ConfigLoad = registry.Load<FileData>(kConfigPath);
    m_BGParamsLoad = registry.Load<FileData>(kBGParamsPath);
    JoinRendererList(renderer, Renderer::kHookAfterDraw);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

void SceneManager::BootLoader::OnRendererEvent(int code)
{
    if (code == Renderer::kHookShutdown) {
        // Tested before any boot state, so shutdown ends the boot in whatever phase it is.
        m_Manager->DeleteBootLoader();
        return;
    }
    if (code != Renderer::kHookAfterDraw) return;
    if (!m_FlgScriptsRun) {
        if (!TakeScripts()) {
            StopIfScriptsFailed();
            return;
        }
        RunScripts();
        m_FlgScriptsRun = true;
    }
    if (DrawMethodFactory::GetInstance().CheckFailedShaderFiles()) {
        // Nothing can be drawn without them: stop in order rather than show
        // a black window for ever.
        ScriptFatalExit::Request(*m_Renderer);
        m_Manager->DeleteBootLoader();
        return;
    }
    if (!IsDrawingReady()) return;
    if (StartBasicScene()) m_Manager->SetActive(true);
    m_Manager->DeleteBootLoader();
}

bool SceneManager::BootLoader::TakeScripts()
{
    // A script already held is not polled again, so the two files may arrive in different frames
    // and in either order.
    if (!m_Config) m_ConfigLoad.Poll(m_Config);
    if (!m_BGParams) m_BGParamsLoad.Poll(m_BGParams);
    ReportFailedLoad(m_ConfigLoad, kConfigPath, m_FlgConfigFailureReported);
    ReportFailedLoad(m_BGParamsLoad, kBGParamsPath, m_FlgBGParamsFailureReported);
    return m_Config && m_BGParams;
}

// The boot cannot go on without the file: say so once, rather than wait
// silently for ever.
void SceneManager::BootLoader::ReportFailedLoad(const FileContentsRef& load, const char* path, bool& reported)
{
    if (reported || load.GetState() != kPollStateFailed) return;
    reported = true;
    halde::DebugLogPrintf("> SceneManager: BootLoader: cannot load the script file %s\n", path);
}

// Once neither script is still loading, a failed one ends the program.
void SceneManager::BootLoader::StopIfScriptsFailed()
{
    // Runs only after TakeScripts returned false, so when both are settled at least one has
    // failed. If the config fails while the other still loads, the stop waits, and a second
    // failure gets reported too.
    const bool configSettled = m_Config || m_ConfigLoad.GetState() == kPollStateFailed;
    const bool bgParamsSettled = m_BGParams || m_BGParamsLoad.GetState() == kPollStateFailed;
    if (!configSettled || !bgParamsSettled) return;
    ScriptFatalExit::Request(*m_Renderer);
    m_Manager->DeleteBootLoader();
}

void SceneManager::BootLoader::RunScripts()
{
    LuaState& state = *m_Manager->GetLuaState();
    lua_State* lua = state.GetState();
    const int top = lua_gettop(lua);
    // The view does not own its text, so m_Config is released only after both scripts have run.
    const std::string_view config = m_Config->GetText();
    const std::string configChunk = std::string("@") + kConfigPath;
    state.DoBuffer(config.data(), config.size(), configChunk.c_str());
    // Drops whatever the chunk left, so the second script starts at the same stack height.
    lua_settop(lua, top);
    const std::string_view bgParams = m_BGParams->GetText();
    const std::string bgParamsChunk = std::string("@") + kBGParamsPath;
    state.DoBuffer(bgParams.data(), bgParams.size(), bgParamsChunk.c_str());
    lua_settop(lua, top);
    m_Config.Reset();
    m_BGParams.Reset();
    m_ConfigLoad.Reset();
    m_BGParamsLoad.Reset();
}

bool SceneManager::BootLoader::IsDrawingReady() const
{
    return DrawMethodFactory::GetInstance().IsReady() && NamedRTFactory::GetInstance().GetDevice() != nullptr;
}

bool SceneManager::BootLoader::StartBasicScene()
{
    LuaState& state = *m_Manager->GetLuaState();
    lua_State* lua = state.GetState();
    const int top = lua_gettop(lua);
    lua_pushcfunction(lua, &LuaState::PrintError);
    state.PushNativeFunction(&CallBasicSceneStart);
    // The handler sits at top + 1 and the function above it: with top 0, they are slots 1 and 2.
    // The lua_settop below removes the handler and any error value on both outcomes.
    const bool started = lua_pcall(lua, 0, 0, top + 1) == 0;
    lua_settop(lua, top);
    if (!started) halde::DebugLogPrintf("> SceneManager: BootLoader: SceneConfig.basic_scene could not be started\n");
    return started;
}

} // namespace application
