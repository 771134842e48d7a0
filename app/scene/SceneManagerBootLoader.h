#pragma once

#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FileData.h"
#include "app/scene/SceneManager.h"

namespace application {

// Boots the scene configuration after drawing (hook code 4): once both
// configuration scripts are loaded it runs them in the manager's Lua state
// (under their data paths as chunk names; a script error is reported and
// the boot goes on), then waits until every draw method's shaders are
// loaded and the render-target factory knows the device, starts
// SceneConfig.basic_scene and makes the manager active. A script or shader
// file that cannot be loaded is named once on the debug log and stops the
// program in order (ScriptFatalExit: exit code 1) instead of leaving a black
// window; a basic scene that cannot be started is reported and ends the
// boot with the manager inactive. Ends on shutdown (hook code 8). Owned by
// the manager.
class SceneManager::BootLoader final : public RendererHook {
public:
    BootLoader(SceneManager& manager, Renderer& renderer);

    // May make the manager delete this loader.
    void OnRendererEvent(int code) override;

private:
    bool TakeScripts();
    void StopIfScriptsFailed();
    void RunScripts();
    bool IsDrawingReady() const;
    // Starts the basic scene under a protected call; false when it failed
    // (reported).
    bool StartBasicScene();
    void ReportFailedLoad(const FileContentsRef& load, const char* path, bool& reported);

    SceneManager* m_Manager;
    Renderer* m_Renderer;
    bool m_FlgScriptsRun = false;
    FileContentsRef m_ConfigLoad;
    FileContentsRef m_BGParamsLoad;
    halde::HdRefCountablePtr<FileData> m_Config;
    halde::HdRefCountablePtr<FileData> m_BGParams;
    bool m_FlgConfigFailureReported = false;
    bool m_FlgBGParamsFailureReported = false;
};

} // namespace application
