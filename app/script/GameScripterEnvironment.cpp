#include "app/script/GameScripterEnvironment.h"

#include "app/input/InputRoot.h"

namespace application {

namespace {

// The program's neighbours as far as they exist: the input root answers for
// itself; the scene manager, the screen-text drawer, the pause state, the
// debug switches, the battle's shader users and the AI, translator and UI
// components are not part of the program yet, so there is nothing to
// attach, draw, bind, prepare or wait for.
class SystemGameScripterEnvironment final : public GameScripterEnvironment {
public:
    void AttachSceneManager(halde::HdDevice*) override {}
    halde::HdRefCountablePtr<FrameUpdater> MakeDebugViewer() override { return nullptr; }
    halde::HdRefCountablePtr<FrameUpdater> MakeDrawOrderTable() override { return nullptr; }
    int GetInputStatus() override { return InputRoot::GetInstance().GetStatus(); }
    bool IsSceneManagerActive() override { return true; }
    void BindBattleShaderParams() override {}
    void RetainDrawMethod(const char*) override {}

    void DrawCentredText(std::string_view, int, int, int) override {}
    bool IsPauseRequested() override { return false; }
    StatusSwitches GetStatusSwitches() override { return {}; }
    void ShowStatusText(const std::string&) override {}
    void HideStatusText() override {}

    void PrepareAiEnvironment(LuaState&) override {}
    void InstallTranslator(LuaState&) override {}
    void PrepareImagePosition(LuaState&) override {}
    void PrepareUiLuaTables(LuaState&) override {}
    bool IsAiEnvironmentReady() override { return true; }
    bool IsTranslatorReady() override { return true; }
    bool IsImagePositionReady() override { return true; }
};

} // namespace

GameScripterEnvironment& GameScripterEnvironment::GetSystem()
{
    static SystemGameScripterEnvironment instance;
    return instance;
}

} // namespace application
