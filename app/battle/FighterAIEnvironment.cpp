#include "app/battle/FighterAIEnvironment.h"

namespace application {

namespace {

class NoAIEnvironment final : public FighterAIEnvironment {
public:
    std::string GetTrainingModeOption(const char*) override { return {}; }
    int GetKeyRecordMode() override { return 0; }
    bool IsSelectAction() override { return false; }
    bool IsTrialDemo() override { return false; }
    bool IsTutorialMode() override { return false; }
    bool IsTrialSceneRunning() override { return false; }
    halde::HdRefCountablePtr<ScriptAI> CreateScriptAI(int) override { return nullptr; }
};

FighterAIEnvironment* g_Installed = nullptr;

} // namespace

FighterAIEnvironment& FighterAIEnvironment::GetInstance()
{
    static NoAIEnvironment system;
    return g_Installed ? *g_Installed : system;
}

void FighterAIEnvironment::Install(FighterAIEnvironment* environment) noexcept { g_Installed = environment; }

} // namespace application
