#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/scene/DrawMethod.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/SceneSet.h"
#include "app/scene/SceneShaderParamLua.h"
#include "app/script/LuaState.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"

namespace halde {
class HdDevice;
}

namespace application {

// One shadow drop of the stage parameters: an offset and a colour whose
// components are clamped to 0..1.
struct ShadowDrop {
    float m_X = 0.0f;
    float m_Y = 0.0f;
    float m_Reserved0 = 0.0f;
    float m_Reserved1 = 0.0f;
    std::array<float, 4> m_Colour{};
};

struct ShadowParams {
    float m_ThinRate = 0.0f;
    std::vector<ShadowDrop> m_Drops;
};

// The native side of the scene configuration: it publishes the SceneConfig
// Lua API, boots "script/scene_config.lua" and "script/bg_params.lua", keeps
// the scenes in two sets, and drives them on the Renderer's hook codes:
//   3 (after the script host): the before-render scenes set up their nodes
//     and submit draws, unless paused;
//   4 (after drawing): the pause state updates; unless paused the draw-order
//     table is cleared and the after-render scenes update, so their draws
//     show in the next frame; a paused game shows its last frame again;
//   8 (shutdown): every scene is deleted, the table, the device and the Lua
//     state dropped;
//   13 (catch-up pass): the nodes of running before-render scenes take a
//     simulation step, unless paused.
// Other subsystems ask it whether a scene is present and running, and read
// stage parameters through it. One instance; game thread only.
class SceneManager final : public RendererHook {
public:
    class BootLoader;

    static constexpr const char* kConfigPath = "script/scene_config.lua";
    static constexpr const char* kBGParamsPath = "script/bg_params.lua";
    static constexpr const char* kLibraryName = "SceneConfig";
    static constexpr const char* kBasicSceneName = "basic_scene";

    static SceneManager& GetInstance();

    SceneManager();
    ~SceneManager() override;
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Keeps the device for the nodes' set-up, hands it to the named
    // render-target and draw-method factories, and joins the hook lists 8, 3,
    // 4 and 13 of the renderer (the program's by default). Once.
    void AttachToRenderer(halde::HdDevice* device);
    void AttachToRenderer(Renderer& renderer, halde::HdDevice* device);

    // Takes a reference to the state, registers the SceneConfig library with
    // its guards and node constructors, and starts the boot loader.
    void RegisterLuaApi(LuaState& state);

    void OnRendererEvent(int code) override;

    // --- Node types --------------------------------------------------------
    // Publishes a node type as a constructor in the SceneConfig table.
    void RegisterNodeType(const char* name, SceneNodeFactory factory);
    // Publishes every registered node type in name order.
    void RegisterPendingNodeTypes();

    // --- The draw-order table ----------------------------------------------
    void SetDrawOrderTable(DrawOrderTablePtr table) { m_DrawOrderTable = std::move(table); }
    const DrawOrderTablePtr& GetDrawOrderTable() const noexcept { return m_DrawOrderTable; }

    // --- Scenes --------------------------------------------------------------
    SceneSet& GetBeforeRenderSet() noexcept { return m_BeforeRender; }
    SceneSet& GetAfterRenderSet() noexcept { return m_AfterRender; }
    SceneSet& GetSet(bool afterRender) noexcept { return afterRender ? m_AfterRender : m_BeforeRender; }
    const SceneSet& GetSet(bool afterRender) const noexcept { return afterRender ? m_AfterRender : m_BeforeRender; }

    // Either set's live list has the name (the after-render set is asked
    // first).
    bool HasScene(std::string_view name) const;
    // No list of either set holds the name.
    bool IsSceneDisposed(std::string_view name) const;
    // Moves the live scene to its set's disposing list (nothing when there is
    // none), then runs the Renderer's queued device tasks.
    void DisposeScene(std::string_view name, bool afterRender);
    // Keeps the resident scenes and those named; disposes every other live
    // scene of both sets, then runs the queued device tasks.
    void DisposeAllButResident(const std::set<std::string, std::less<>>& keptNames);
    void SetSceneEnd(std::string_view name, bool afterRender);
    void SuspendScene(std::string_view name, bool afterRender);
    void ResumeScene(std::string_view name, bool afterRender);
    // False for names that are not live.
    bool IsSceneReady(std::string_view name, bool afterRender) const;
    bool IsSceneRunning(std::string_view name, bool afterRender) const;
    bool IsSceneExist(std::string_view name, bool afterRender) const;

    // --- Configuration -------------------------------------------------------
    // Keeps the draw method of that name (drawing into the main target) alive
    // until shutdown; nothing when it is not available.
    void RetainDrawMethod(const char* name);
    int GetRetainedDrawMethodCount() const noexcept { return static_cast<int>(m_RetainedDrawMethods.size()); }

    // The shadow parameters of the current stage setting
    // (SceneConfig.BGParams.CurrentSetting()); false, with out untouched,
    // when they cannot be read (the error is reported).
    bool GetShadowParams(ShadowParams& out);
    // The matrix that maps the square -1..1 onto the capture rectangle at the
    // dotted path inside CurrentSetting().screen_capture; false (and the
    // identity) when there is none.
    bool GetScreenCaptureMatrix(halde::HdMatrix4& out, std::string_view path);

    SceneShaderMatrixPtr FindShaderMatrix(const char* name) const;
    SceneShaderFloat4Ptr FindShaderFloat4(const char* name) const;
    SceneShaderParamPtr FindShaderParam(const char* name) const;

    // --- State ----------------------------------------------------------------
    // Set once the boot loader has started the basic scene.
    bool IsActive() const noexcept { return m_FlgActive; }
    void SetActive(bool active) noexcept { m_FlgActive = active; }
    // Some live scene has a load that had already failed when it was added.
    bool IsLoadFailed() const noexcept { return m_FlgLoadFailed; }
    // Some live scene carries the marked flag (nothing sets it yet).
    bool IsAnySceneMarked() const noexcept { return m_FlgAnyMarked; }
    halde::HdDevice* GetDevice() const noexcept { return m_Device; }
    LuaState* GetLuaState() const noexcept { return m_LuaState.Get(); }
    Renderer& GetRenderer() const noexcept;
    // AttachToRenderer has been called.
    bool IsAttached() const noexcept { return m_Renderer != nullptr; }
    bool HasBootLoader() const noexcept { return m_BootLoader != nullptr; }

private:
    friend class BootLoader;

    void OnAfterUpdate();
    void OnAfterDraw();
    void OnShutdown();
    void OnCatchUp();
    void SummariseLiveScenes();
    void DeleteBootLoader();
    // Pushes SceneConfig.BGParams.CurrentSetting() under a protected call;
    // false (nothing pushed, the error reported) when that fails.
    bool PushCurrentStageSetting();

    Renderer* m_Renderer = nullptr;
    halde::HdDevice* m_Device = nullptr;
    bool m_FlgActive = false;
    bool m_FlgLoadFailed = false;
    bool m_FlgAnyMarked = false;
    DrawOrderTablePtr m_DrawOrderTable;
    SceneSet m_BeforeRender;
    SceneSet m_AfterRender;
    halde::HdRefCountablePtr<LuaState> m_LuaState;
    std::vector<DrawMethodPtr> m_RetainedDrawMethods;
    std::unique_ptr<BootLoader> m_BootLoader;
};

} // namespace application
