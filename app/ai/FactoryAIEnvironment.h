#pragma once

#include "app/battle/fighter/FighterAIEnvironment.h"

namespace application {

// The fighters' AI environment of the program: answers and stores through
// the AI factory (its training options, the dummy's settings, its script
// AIs) and the values the battle shares with the AI. The program installs
// it when it hands the AI factory the main state. Game thread only.
class FactoryAIEnvironment final : public FighterAIEnvironment {
public:
    static FactoryAIEnvironment& GetInstance();

    std::string GetTrainingModeOption(const char* option) override;
    int GetKeyRecordMode() override;
    bool IsSelectAction() override;
    bool IsTrialDemo() override;
    bool IsTutorialMode() override;
    bool IsTrialSceneRunning() override;
    halde::HdRefCountablePtr<AI> CreateScriptAI(int side) override;

    void AddSenseFlags(int side, std::uint32_t bits) override;
    void AddEventFlags(int side, std::uint32_t bits) override;
    void SetLastGameEvent(int side, int event) override;
    int GetTrialAIActionId() override;

    void SetTrainingModeOption(const char* option, const char* value) override;
    void SetKeyRecordMode(int mode) override;
    void SetSelectAction(bool flag) override;
    void SetTrialDemo(bool flag) override;
    bool IsTrainingActionStand() override;
};

} // namespace application
