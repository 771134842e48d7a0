#include "app/scriptlib/SystemGameScripterEnvironment.h"

#include "app/ai/AIFactory.h"
#include "app/ai/FactoryAIEnvironment.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/GamePause.h"
#include "app/battle/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/scene/DebugViewer.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneManager.h"
#include "app/scriptlib/BattleTranslatorFacts.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/ui/GFX_ImagePosition.h"
#include "app/ui/GFX_LuaManagement.h"
#include "app/ui/Translator.h"
#include "halde/HdDeviceTypes.h"

namespace application {

namespace {

// The program's neighbours as far as they exist: the input root, the scene
// manager with its debug viewer and draw-order table, and the pause state
// answer for themselves, the battle camera and the background colour manager
// take their shader parameters, the AI factory loads the AI scripts, and the
// UI tables, the image-position table and the translation script go into
// the main state; the screen-text drawer's persistent status line and the
// debug switches are not part of the program yet, so there is nothing to
// draw or wait for there.
class SystemGameScripterEnvironment final : public GameScripterEnvironment {
public:
    void AttachSceneManager(halde::HdDevice* device) override { SceneManager::GetInstance().AttachToRenderer(device); }
    halde::HdRefCountablePtr<FrameUpdater> MakeDebugViewer() override { return DebugViewer::Create(); }
    // The table is shared by the scene manager, which fills and clears it,
    // and the Renderer, which draws it.
    halde::HdRefCountablePtr<FrameUpdater> MakeDrawOrderTable() override
    {
        auto table = halde::MakeRefCounted<DrawOrderTable>();
        SceneManager::GetInstance().SetDrawOrderTable(table);
        return table;
    }
    int GetInputStatus() override { return InputRoot::GetInstance().GetStatus(); }
    bool IsSceneManagerActive() override { return SceneManager::GetInstance().IsActive(); }
    void BindBattleShaderParams() override
    {
        const SceneManager& scenes = SceneManager::GetInstance();
        const bool halfPixelOffset =
            (Renderer::GetInstance().GetDeviceFeatureBits() & halde::kFeatureHalfPixelOffset) != 0;
        BattleCamera::GetInstance().BindShaderParams(
            scenes.FindShaderMatrix("battle_projection_fighter"), scenes.FindShaderMatrix("battle_projection_bg"),
            scenes.FindShaderMatrix("battle_projection_zoom"), scenes.FindShaderFloat4("battle_ccmode_capture_delta"),
            halfPixelOffset);
        BattleBGColorManager::GetInstance().SetShaderParam(scenes.FindShaderMatrix("battle_bg_colorize"),
                                                           scenes.FindShaderFloat4("battle_front_colormul"),
                                                           scenes.FindShaderFloat4("battle_fg_colormul"));
    }
    void RetainDrawMethod(const char* name) override { SceneManager::GetInstance().RetainDrawMethod(name); }

    void DrawCentredText(std::string_view, int, int, int) override {}
    bool IsPauseRequested() override { return GamePause::GetInstance().IsPauseRequested(); }
    StatusSwitches GetStatusSwitches() override { return {}; }
    void ShowStatusText(const std::string&) override {}
    void HideStatusText() override {}

    // From here on the fighters ask the AI factory for their computer
    // players and training settings.
    void PrepareAiEnvironment(LuaState& mainState) override
    {
        AIFactory::GetInstance().RegisterAiEnv(halde::HdRefCountablePtr<LuaState>(&mainState));
        FighterAIEnvironment::Install(&FactoryAIEnvironment::GetInstance());
    }
    void InstallTranslator(LuaState& mainState) override
    {
        Translator::GetInstance().Install(mainState, Renderer::GetInstance(), BattleTranslatorFacts::GetInstance());
    }
    void PrepareImagePosition(LuaState& mainState) override
    {
        GFX_ImagePosition::GetInstance().Prepare(mainState, Renderer::GetInstance());
    }
    void PrepareUiLuaTables(LuaState& mainState) override { GFX_LuaManagement::GetInstance().Prepare(mainState); }
    bool IsAiEnvironmentReady() override { return AIFactory::GetInstance().IsLoaded(); }
    bool IsTranslatorReady() override { return Translator::GetInstance().IsReady(); }
    bool IsImagePositionReady() override { return GFX_ImagePosition::GetInstance().IsReady(); }

    void PrepareComponentScripts(const halde::HdRefCountablePtr<LuaState>& mainState, Renderer& renderer) override
    {
        CommandTableFactory& commands = CommandTableFactory::GetInstance();
        if (!commands.HasLuaState()) commands.Prepare(mainState, renderer);
        NamedEvent& events = NamedEvent::GetInstance();
        if (!events.HasLuaState()) events.Prepare(mainState, renderer);
        CollisionEngine::GetInstance().LoadGameParams(renderer);
    }
    bool AreComponentScriptsLoaded() override
    {
        return CommandTableFactory::GetInstance().IsLoaded() && NamedEvent::GetInstance().IsLoaded() &&
               CollisionEngine::GetInstance().IsLoaded();
    }
    // The AI factory and the UI's table holders hold the main state too.
    void ReleaseComponentScripts(Renderer& renderer) override
    {
        AIFactory::GetInstance().ReleaseLuaState();
        GFX_LuaManagement::GetInstance().ReleaseLuaState();
        GFX_ImagePosition::GetInstance().ReleaseLuaState();
        Translator::GetInstance().ReleaseLuaState();
        CommandTableFactory::GetInstance().Prepare(nullptr, renderer);
        NamedEvent::GetInstance().ReleaseLuaState();
        CollisionEngine::GetInstance().ReleaseLuaState();
    }

    std::span<const MainLuaLibrary> GetMainLuaLibraries() override { return application::GetMainLuaLibraries(); }
};

} // namespace

GameScripterEnvironment& GetSystemScripterEnvironment()
{
    static SystemGameScripterEnvironment instance;
    return instance;
}

} // namespace application
