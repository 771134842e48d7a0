#include "app/script/LuaCodeContainerBase.h"

#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/lua/ScriptLimits.h"

namespace application {

LuaCodeContainerBase::~LuaCodeContainerBase()
{
    // Gives up the pending hold: a load nobody else waits for is abandoned.
    m_Load.Reset();
}

bool LuaCodeContainerBase::Begin(Renderer& renderer)
{
    if (!renderer.GetDevice()) return false;
    m_Renderer = &renderer;
    m_Load = FileContentsRegistry::GetInstance().Load<FileData>(m_Path);
    JoinRendererList(renderer, m_PollCode);
    JoinRendererList(renderer, Renderer::kHookShutdown);
    return true;
}

void LuaCodeContainerBase::OnRendererEvent(int code)
{
    if (code == Renderer::kHookShutdown) {
        delete this;
        return;
    }
    Poll();
}

void LuaCodeContainerBase::Poll()
{
    halde::HdRefCountablePtr<FileData> contents;
    m_Load.Poll(contents);
    if (!contents) {
        if (m_Load.GetState() == kPollStateFailed && !m_FlgFailureReported) {
            m_FlgFailureReported = true;
            halde::DebugLogPrintf("> LuaCodeContainer: cannot load %s\n", m_Path.c_str());
        }
        return;
    }
    try {
        const middleware::lua::ScriptRun run;
        Install(*contents);
    } catch (const LuaUnprotectedError&) {
        ScriptFatalExit::Request(*m_Renderer);
    }
    // An install that ran its chunk through CallLuaProtected records a
    // failure instead of throwing.
    ScriptFatalExit::RequestIfRecorded(*m_Renderer);
    // The contents outlive the container: they are released on return.
    delete this;
}

} // namespace application
