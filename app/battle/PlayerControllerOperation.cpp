#include <cstdint>
#include <string>

#include "app/battle/BattleEnvironment.h"
#include "app/battle/FighterAIEnvironment.h"
#include "app/battle/GamePause.h"
#include "app/battle/NamedEvent.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/save/CoinIndicator.h"

namespace application {

namespace player_operation_detail {

constexpr int kSceneModeTrial = 12;
// The direction bits of an operation word (both bytes).
constexpr std::uint32_t kDirectionMask = 0xFFFF;

} // namespace player_operation_detail

using namespace player_operation_detail;

void PlayerController::UpdateOperation()
{
    const std::uint32_t word = TakeOperationWord();
    m_AvatarOpHistory->Push(word);
    if ((word & kDirectionMask) == 0 && !IsIdleExempt()) {
        GetBody().PostEvent(NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kIdle));
    }
}

// A catch-up pass takes its word as a normal frame does.
void PlayerController::AdvanceOperation() { UpdateOperation(); }

// The input source moves on every frame, also when its word is not used, so
// a computer player stays in step with the frames it was resumed for.
std::uint32_t PlayerController::TakeOperationWord()
{
    if (m_ScriptAI) m_ScriptAI->PopInput();

    if (GamePause::GetInstance().m_FlgWeakPauseReply && !GetBody().IsIgnoringWeakPause()) {
        ++m_PausedKeyFrames;
        return m_AvatarOpHistory->GetWord(0);
    }
    const std::uint32_t device = m_Input ? m_Input->GetCurrentWord() : 0;
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    if (!m_FlgAI) {
        const bool trialDemo = CoinIndicator::GetInstance().GetSceneMode() == kSceneModeTrial &&
                               ai.IsTrialSceneRunning() && ai.IsTrialDemo();
        return trialDemo ? 0 : device;
    }
    if (!m_ScriptAI) return 0;
    // The training dummy may be played by hand or record the player's keys.
    const bool training = PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning();
    if ((training && ai.GetTrainingModeOption("ACTION") == "PLAYER") || ai.GetKeyRecordMode() == 1) return device;
    return m_ScriptAI->GetInput();
}

// A training dummy told to dash or to wait for a selected action, and a
// human side during a trial demonstration, keep the action they are in.
bool PlayerController::IsIdleExempt() const
{
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    if (IsTrainingDummy()) {
        const std::string action = ai.GetTrainingModeOption("ACTION");
        if (action != "CPU" && action == "DASH" && ai.GetKeyRecordMode() == 0) return true;
        if (action != "CPU" && ai.IsSelectAction()) return true;
    }
    return !m_FlgAI && CoinIndicator::GetInstance().GetSceneMode() == kSceneModeTrial && ai.IsTrialSceneRunning() &&
           ai.IsTrialDemo();
}

} // namespace application
