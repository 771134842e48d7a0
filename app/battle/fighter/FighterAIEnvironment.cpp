#include "app/battle/fighter/FighterAIEnvironment.h"

namespace application {

namespace {

// No AI module: no training options, no computer players, and nobody is
// told what the fighters saw.
class NoAIEnvironment final : public FighterAIEnvironment {
public:
    std::string GetTrainingModeOption(const char*) override { return {}; }
    int GetKeyRecordMode() override { return 0; }
    bool IsSelectAction() override { return false; }
    bool IsTrialDemo() override { return false; }
    bool IsTutorialMode() override { return false; }
    bool IsTrialSceneRunning() override { return false; }
    halde::HdRefCountablePtr<AI> CreateScriptAI(int) override { return nullptr; }
};

constinit FighterAIEnvironment* g_Installed = nullptr;

} // namespace

FighterAIEnvironment& FighterAIEnvironment::GetInstance()
{
    if (g_Installed) return *g_Installed;
    static NoAIEnvironment none;
    return none;
}

void FighterAIEnvironment::Install(FighterAIEnvironment* environment) noexcept { g_Installed = environment; }

} // namespace application
