#include "app/scriptlib/SystemGameScripterEnvironment.h"

#include <cstdint>
#include <iterator>

#include "app/ai/AIFactory.h"
#include "app/ai/FactoryAIEnvironment.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scene/DebugViewer.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneManager.h"
#include "app/scriptlib/BattleTranslatorFacts.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/ui/GFX_ImagePosition.h"
#include "app/ui/GFX_LuaManagement.h"
#include "app/ui/GFX_TextDrawer.h"
#include "app/ui/Translator.h"
#include "halde/HdDeviceTypes.h"

namespace application {

namespace {

// The program's neighbours: the input root, the scene
// manager with its debug viewer and draw-order table, and the pause state
// answer for themselves, the battle camera and the background colour manager
// take their shader parameters, the AI factory loads the AI scripts, and the
// UI tables, the image-position table and the translation script go into
// the main state, texts go to the screen-text drawer, and the status line
// reads the debug switches of CheatSwitches.
class SystemGameScripterEnvironment final : public GameScripterEnvironment {
public:
    void AttachSceneManager(halde::HdDevice* device) override { SceneManager::GetInstance().AttachToRenderer(device); }
    // The viewer takes the screen-text drawer's frame updater once, so the
    // program's drawer is installed first.
    halde::HdRefCountablePtr<FrameUpdater> MakeDebugViewer() override
    {
        GFX_TextDrawer::Install();
        return DebugViewer::Create();
    }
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

    void DrawCentredText(std::string_view text, int size, int x, int y) override
    {
        GFX_TextDrawer::GetInstance().DrawText(text, static_cast<float>(x), static_cast<float>(y),
                                               static_cast<float>(size), ScreenTextDrawer::kAlignCentre, false);
    }
    bool IsPauseRequested() override { return GamePause::GetInstance().IsPauseRequested(); }
    bool IsWaitingForPeer() override { return IsOnlineSyncWaitFrame(); }
    StatusSwitches GetStatusSwitches() override;
    void ShowStatusText(const std::string& text) override;
    void HideStatusText() override { m_StatusText = nullptr; }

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

private:
    // The test-mode status line while it is shown.
    halde::HdRefCountablePtr<GFX_DrawText> m_StatusText;
};

// The switch bytes as the status line lists them.
GameScripterEnvironment::StatusSwitches SystemGameScripterEnvironment::GetStatusSwitches()
{
    const CheatSwitches& cheats = CheatSwitches::GetInstance();
    StatusSwitches switches;
    switches.m_FlgPauseIndicate = (cheats.m_Flags3 & CheatSwitches::kPauseIndicate) != 0;
    switches.m_FlgUndead = (cheats.m_Flags1 & CheatSwitches::kUndead) != 0;
    switches.m_FlgStopRoundTime = (cheats.m_Flags1 & CheatSwitches::kStopRoundTime) != 0;
    switches.m_FlgMaxSkill = (cheats.m_Flags1 & CheatSwitches::kMaxSkill) != 0;
    switches.m_FlgMaxHD = (cheats.m_Flags1 & CheatSwitches::kMaxHD) != 0;
    switches.m_FlgMaxAI = (cheats.m_Flags2 & CheatSwitches::kMaxAI) != 0;
    constexpr std::uint8_t kHiddenInThirdByte[] = {CheatSwitches::kHiddenCharacter1, CheatSwitches::kHiddenCharacter2,
                                                   CheatSwitches::kHiddenCharacter3, CheatSwitches::kHiddenCharacter4};
    for (std::size_t i = 0; i < std::size(kHiddenInThirdByte); ++i) {
        switches.m_FlgHiddenCharacter[i] = (cheats.m_Flags3 & kHiddenInThirdByte[i]) != 0;
    }
    switches.m_FlgHiddenCharacter[4] = (cheats.m_Flags4 & CheatSwitches::kHiddenCharacter5) != 0;
    return switches;
}

// The line is made on first show, at the bottom of the screen, without the
// drawer's shadow; before the drawer has a font there is none.
void SystemGameScripterEnvironment::ShowStatusText(const std::string& text)
{
    constexpr middleware::uikit::TextRect kStatusRect{8.0f, 660.0f, 1272.0f, 720.0f};
    constexpr float kStatusFontSize = 18.0f;
    if (!m_StatusText) {
        m_StatusText = GFX_TextDrawer::GetInstance().CreateDrawText("", kStatusRect);
        if (!m_StatusText) return;
        GFX_TextDrawer::ApplyTextFilter(middleware::uikit::TextFilter{}, m_StatusText->GetText());
    }
    m_StatusText->GetText().SetText(text);
    m_StatusText->SetFontSize(kStatusFontSize);
}

} // namespace

GameScripterEnvironment& GetSystemScripterEnvironment()
{
    static SystemGameScripterEnvironment instance;
    return instance;
}

} // namespace application
