/*
 * Picks the object that answers a fighter's AI questions: an installed one if there is any,
 * otherwise a built-in one that works directly on the state of AIFactory and AiShared and keeps no
 * copy.
 */
#include "app/battle/FighterAIEnvironment.h"

#include "app/ai/AIFactory.h"
#include "app/ai/AiShared.h"

namespace application {

namespace {

// The AI module's own answers.
class SystemAIEnvironment final : public FighterAIEnvironment {
public:
    std::string GetTrainingModeOption(const char* option) override
    {
        return AIFactory::GetInstance().GetTrainingModeOption(option);
    }
    int GetKeyRecordMode() override { return AIFactory::GetInstance().m_TrainingKeyRecordMode; }
    bool IsSelectAction() override { return AIFactory::GetInstance().m_FlgTrainingSelectAction; }
    bool IsTrialDemo() override { return AIFactory::GetInstance().m_FlgTrialDemoPlay; }
    bool IsTutorialMode() override { return AiShared::TutorialMode; }
    bool IsTrialSceneRunning() override { return AiShared::TrialDummyMode; }
    halde::HdRefCountablePtr<AI> CreateScriptAI(int side) override
    {
        return AIFactory::GetInstance().MakeScriptAI(side);
    }
    void AddSenseFlags(int side, std::uint32_t bits) override { AiShared::SenseFlags[Index(side)] |= bits; }
    void AddEventFlags(int side, std::uint32_t bits) override { AiShared::EventFlags[Index(side)] |= bits; }
    void SetLastGameEvent(int side, int event) override { AiShared::LastJudgeEvent[Index(side)] = event; }
    int GetTrialAIActionId() override { return AiShared::TrialAiActionId; }

private:
    // The low bit selects the slot, so the index is 0 or 1 whatever the caller passes: 2 gives 0
    // and -1 gives 1. CreateScriptAI passes its side on unmasked.
    static std::size_t Index(int side) noexcept { return static_cast<std::size_t>(side & 1); }
};

FighterAIEnvironment* g_Installed = nullptr;

} // namespace

FighterAIEnvironment& FighterAIEnvironment::GetInstance()
{
    static SystemAIEnvironment system;
    // g_Installed is read at every call, so Install takes effect from the next GetInstance, while
    // a reference fetched earlier still names the previous environment.
    return g_Installed ? *g_Installed : system;
}

void FighterAIEnvironment::Install(FighterAIEnvironment* environment) noexcept { g_Installed = environment; }

} // namespace application
