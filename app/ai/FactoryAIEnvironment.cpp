/*
 * Forwards the fighters' AI questions and reports without adding fields of its own: training
 * settings and script AI creation go to the AIFactory singleton, while the per-side flags, the
 * last event and the tutorial and trial state live in AiShared, so a value stored here is seen by
 * other readers of those two.
 */
#include "app/ai/FactoryAIEnvironment.h"

#include <cstddef>

#include "app/ai/AIFactory.h"
#include "app/battle/fighter/AiShared.h"

namespace application {

namespace {

AIFactory& Factory() { return AIFactory::GetInstance(); }
// Keeps only the lowest bit, so the index stays 0 or 1: side 2 gives 0, side 3 gives 1.
std::size_t Index(int side) noexcept { return static_cast<std::size_t>(side & 1); }

} // namespace

FactoryAIEnvironment& FactoryAIEnvironment::GetInstance()
{
    static FactoryAIEnvironment instance;
    return instance;
}

std::string FactoryAIEnvironment::GetTrainingModeOption(const char* option)
{
    return Factory().GetTrainingModeOption(option);
}

int FactoryAIEnvironment::GetKeyRecordMode() { return Factory().m_TrainingKeyRecordMode; }
bool FactoryAIEnvironment::IsSelectAction() { return Factory().m_FlgTrainingSelectAction; }
bool FactoryAIEnvironment::IsTrialDemo() { return Factory().m_FlgTrialDemoPlay; }
bool FactoryAIEnvironment::IsTutorialMode() { return AiShared::TutorialMode; }
bool FactoryAIEnvironment::IsTrialSceneRunning() { return AiShared::TrialDummyMode; }
halde::HdRefCountablePtr<AI> FactoryAIEnvironment::CreateScriptAI(int side) { return Factory().MakeScriptAI(side); }

// Bits accumulate: adding 0x4 to 0x1 leaves 0x5, and nothing here clears them.
void FactoryAIEnvironment::AddSenseFlags(int side, std::uint32_t bits) { AiShared::SenseFlags[Index(side)] |= bits; }
void FactoryAIEnvironment::AddEventFlags(int side, std::uint32_t bits) { AiShared::EventFlags[Index(side)] |= bits; }
// Overwrites the previous event, unlike the flags above; constructing a ScriptAI for the side
// resets it to 0.
void FactoryAIEnvironment::SetLastGameEvent(int side, int event) { AiShared::LastJudgeEvent[Index(side)] = event; }
int FactoryAIEnvironment::GetTrialAIActionId() { return AiShared::TrialAiActionId; }

void FactoryAIEnvironment::SetTrainingModeOption(const char* option, const char* value)
{
    Factory().PushTrainingModeOption(option, value);
}

void FactoryAIEnvironment::SetKeyRecordMode(int mode) { Factory().m_TrainingKeyRecordMode = mode; }
void FactoryAIEnvironment::SetSelectAction(bool flag) { Factory().m_FlgTrainingSelectAction = flag; }
void FactoryAIEnvironment::SetTrialDemo(bool flag) { Factory().m_FlgTrialDemoPlay = flag; }

bool FactoryAIEnvironment::IsTrainingActionStand()
{
    // The stand flag counts only while the not-CPU flag is also set.
    return Factory().m_FlgTrainingActionNotCpu && Factory().m_FlgTrainingActionStand;
}

} // namespace application
