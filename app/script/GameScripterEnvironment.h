#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "app/core/FrameUpdater.h"
#include "halde/HdRefCountablePtr.h"

namespace halde {
class HdDevice;
}

namespace application {

class LuaState;
class Renderer;
struct MainLuaLibrary;

// What the script host asks of its neighbours: the scene manager and the
// frame updaters it installs, the input root, the screen-text drawer, the
// battle's shader parameters, the pause state and debug switches, and the
// UI and AI components whose scripts the game's resource preparation loads,
// the components that read their tables from the main state (command table,
// named events, collision), and the native libraries of the main state.
// Each operation stands for one call of the neighbour that owns it; the
// system environment calls the neighbours that the program has, and answers
// for the others as if they had nothing to do. Tests give the host a
// scripted one. Game thread only.
class GameScripterEnvironment {
public:
    // The debug switches that the test-mode status text shows.
    struct StatusSwitches {
        bool m_FlgPauseIndicate = true;
        bool m_FlgUndead = false;
        bool m_FlgStopRoundTime = false;
        bool m_FlgMaxSkill = false;
        bool m_FlgMaxHD = false;
        bool m_FlgMaxAI = false;
        std::array<bool, 5> m_FlgHiddenCharacter{};
    };

    virtual ~GameScripterEnvironment() = default;

    // The scene manager, created on first use, attached to the renderer.
    virtual void AttachSceneManager(halde::HdDevice* device) = 0;
    // The debug viewer (over the screen-text drawer and the network-delay
    // display) and the draw-order table (64 layers, also kept by the scene
    // manager); null where there is none.
    virtual halde::HdRefCountablePtr<FrameUpdater> MakeDebugViewer() = 0;
    virtual halde::HdRefCountablePtr<FrameUpdater> MakeDrawOrderTable() = 0;
    // The input root's status: 0 not ready yet, 3 or 4 failed for good.
    virtual int GetInputStatus() = 0;
    // The scene manager has started the basic scene.
    virtual bool IsSceneManagerActive() = 0;
    // Hands the battle camera and the background colour manager their
    // shader parameters, found by name in the scene configuration.
    virtual void BindBattleShaderParams() = 0;
    // Keeps a draw method of the scene configuration for the program's life.
    virtual void RetainDrawMethod(const char* name) = 0;

    // Queues one line for this frame only, centred on (x, y) in the 1280 by
    // 720 screen, in the screen-text drawer's current font.
    virtual void DrawCentredText(std::string_view text, int size, int x, int y) = 0;
    virtual bool IsPauseRequested() = 0;
    // An online match's synchroniser waits for the peer this frame: the
    // frame simulates nothing.
    virtual bool IsWaitingForPeer() = 0;
    virtual StatusSwitches GetStatusSwitches() = 0;
    // The persistent status line at the bottom of the screen (font size 18):
    // shown with a text, created on first use; hidden releases it.
    virtual void ShowStatusText(const std::string& text) = 0;
    virtual void HideStatusText() = 0;

    // Resource preparation of the game script: each acts only on its first
    // call.
    virtual void PrepareAiEnvironment(LuaState& mainState) = 0;
    virtual void InstallTranslator(LuaState& mainState) = 0;
    virtual void PrepareImagePosition(LuaState& mainState) = 0;
    virtual void PrepareUiLuaTables(LuaState& mainState) = 0;
    virtual bool IsAiEnvironmentReady() = 0;
    virtual bool IsTranslatorReady() = 0;
    virtual bool IsImagePositionReady() = 0;

    // The components that load their tables from the main state: each is
    // handed the state once; they report loaded when all have finished.
    // At shutdown each lets go of the state before it closes.
    virtual void PrepareComponentScripts(const halde::HdRefCountablePtr<LuaState>& mainState, Renderer& renderer) = 0;
    virtual bool AreComponentScriptsLoaded() = 0;
    virtual void ReleaseComponentScripts(Renderer& renderer) = 0;

    // The native libraries that the host registers into the main state
    // after the configuration scripts, in this order.
    virtual std::span<const MainLuaLibrary> GetMainLuaLibraries() = 0;
};

} // namespace application
