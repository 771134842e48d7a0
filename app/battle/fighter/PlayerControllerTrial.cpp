#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/CoinIndicator.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace player_trial_detail {

// Local users have the ids 0 to 3; the online players' negative ids never
// count.
constexpr std::uint32_t kLocalUserCount = 4;
// The character whose unique ground moves chain into each other as one.
constexpr int kChainingCharacter = 14;
// Action events of a trial step lie strictly between these offsets from
// "後転" and "振り向き".
constexpr int kTrialWindowLowOffset = 4;
constexpr int kTrialWindowHighOffset = 1;

int Event(BuiltinEvent event) { return NamedEvent::GetInstance().GetBuiltinEventId(event); }

bool IsEventOneOf(int event, std::initializer_list<BuiltinEvent> events)
{
    return std::any_of(events.begin(), events.end(), [event](BuiltinEvent e) { return Event(e) == event; });
}

// The attacks whose trial steps also name the hit's 0x800 flag.
bool IsHeavyAttackEvent(int event)
{
    return IsEventOneOf(event,
                        {BuiltinEvent::kAttackC, BuiltinEvent::kAttackD, BuiltinEvent::kJumpAttackC,
                         BuiltinEvent::kJumpAttackD});
}

bool IsChainedUniqueMove(int event)
{
    return IsEventOneOf(event, {BuiltinEvent::kGroundUnique28, BuiltinEvent::kGroundUnique29,
                                BuiltinEvent::kGroundUnique30, BuiltinEvent::kGroundUnique31,
                                BuiltinEvent::kGroundUnique32, BuiltinEvent::kGroundUnique33,
                                BuiltinEvent::kGroundUnique34, BuiltinEvent::kGroundUnique35,
                                BuiltinEvent::kGroundUnique61, BuiltinEvent::kGroundUnique62,
                                BuiltinEvent::kGroundUnique63, BuiltinEvent::kGroundUnique64,
                                BuiltinEvent::kGroundUnique65});
}

bool IsTrialEventInWindow(int event)
{
    return Event(BuiltinEvent::kBackRoll) - kTrialWindowLowOffset < event &&
           event < Event(BuiltinEvent::kTurnAround) - kTrialWindowHighOffset;
}

// A step number from a script: 0 to kMaxScriptStep. A larger one would grow
// the list by as many empty steps, a negative one has no step.
bool IsScriptStep(std::int32_t step, const char* function)
{
    if (step >= 0 && step <= PlayerController::kMaxScriptStep) return true;
    halde::DebugLogPrintf("> PlayerController: %s refused step %d\n", function, step);
    return false;
}

// The skill-use counter of a command rank; null for a rank that counts
// nothing.
std::int32_t* SkillHitCounter(BattleProfile::BattleSkillHitData& data, std::int32_t rank)
{
    switch (rank) {
    case 1:
    case 6: return &data.skill_hit;
    case 2:
    case 7: return &data.ex_skill_hit;
    case 3:
    case 8: return &data.super_skill_hit;
    case 4:
    case 9: return &data.ex_super_skill_hit;
    case 5:
    case 10: return &data.hyper_skill_hit;
    default: return nullptr;
    }
}

} // namespace player_trial_detail

using namespace player_trial_detail;

void PlayerController::AddTrialList(std::int32_t event, bool first, std::int32_t step, bool second)
{
    if (!IsScriptStep(step, "AddTrialList")) return;
    if (m_TrialList.size() < static_cast<std::size_t>(step) + 1) m_TrialList.resize(static_cast<std::size_t>(step) + 1);
    TrialStep& entry = m_TrialList[static_cast<std::size_t>(step)];
    entry.m_Events.push_back(event);
    entry.m_FlgFirst = first;
    entry.m_FlgSecond = second;
}

void PlayerController::CheckTrialAction(std::int32_t event, bool hit, bool secondFlag, bool fromProjectile)
{
    if (m_IsTrialResetWait) {
        // Only a landed hit at the first step starts the trial again.
        if (m_TrialEventIndex == 0 && hit && secondFlag) RestartTrial(true);
        if (m_IsTrialResetWait) return;
    }
    if (!FighterAIEnvironment::GetInstance().IsTrialSceneRunning() || m_FlgAI) return;
    if (!fromProjectile) {
        if (!m_IsTrialCheckNewAction) return;
    } else if (!m_IsTrialCheckNewActionEffect && event != m_TrialCheckActionEffectEvent) {
        return;
    }
    if (m_TrialEventIndex < 0 || static_cast<std::size_t>(m_TrialEventIndex) >= m_TrialList.size()) return;
    if (!IsTrialEventInWindow(event)) return;

    const TrialStep& step = m_TrialList[static_cast<std::size_t>(m_TrialEventIndex)];
    if (step.m_FlgFirst != hit) return;
    if (std::find(step.m_Events.begin(), step.m_Events.end(), event) == step.m_Events.end()) return;
    if (IsHeavyAttackEvent(event)) {
        if (step.m_FlgSecond != secondFlag) return;
        if (GetBody().GetCategory() == 0 && !secondFlag) return;
    }
    ++m_TrialEventIndex;
    PostHudEvent("eventNextTrialEvent", nullptr, 0);
    if (!fromProjectile) {
        m_IsTrialCheckNewAction = false;
    } else {
        m_IsTrialCheckNewActionEffect = false;
        m_TrialCheckActionEffectEvent = event;
    }
}

void PlayerController::RestartTrial(bool force)
{
    const bool complete =
        m_TrialEventIndex >= 0 && static_cast<std::size_t>(m_TrialEventIndex) >= m_TrialList.size();
    if (!force && complete) return;
    m_TrialEventIndex = 0;
    m_IsTrialCheckNewAction = true;
    m_IsTrialCheckNewActionEffect = true;
    m_TrialCheckActionEffectEvent = -1;
    PostHudEvent("eventRestartTrialEvent", nullptr, 0);
    m_IsTrialResetWait = false;
    m_IsTrialLeverGrab = false;
}

void PlayerController::SetTutorialCommandData(std::int32_t step, std::int32_t event, std::int32_t cancelId, bool flag)
{
    if (!IsScriptStep(step, "SetTutorialCommandData")) return;
    if (m_TutorialList.size() < static_cast<std::size_t>(step) + 1) {
        m_TutorialList.resize(static_cast<std::size_t>(step) + 1);
    }
    TutorialStep& entry = m_TutorialList[static_cast<std::size_t>(step)];
    entry.m_CancelId = cancelId;
    entry.m_Events.push_back(event);
    entry.m_Flg = flag;
}

void PlayerController::CheckTutorialAction(std::int32_t event, bool hit, bool flag)
{
    if (!FighterAIEnvironment::GetInstance().IsTutorialMode() || m_TutorialFlag2 != hit) return;
    if (m_TutorialMissionIndex < 0 || static_cast<std::size_t>(m_TutorialMissionIndex) >= m_TutorialList.size()) {
        return;
    }
    const TutorialStep& step = m_TutorialList[static_cast<std::size_t>(m_TutorialMissionIndex)];
    if (step.m_Flg != flag || (step.m_CancelId != 0 && step.m_CancelId != m_TutorialCancelId)) return;
    // An event listed twice in the step counts twice.
    for (std::int32_t listed : step.m_Events) {
        if (listed != event) continue;
        ++m_TutorialEventTime;
        if (m_TutorialEventTime >= m_TutorialRepeatCount) {
            ++m_TutorialMissionIndex;
            m_TutorialEventTime = 0;
            return;
        }
    }
}

bool PlayerController::IsStatisticsCountable() const
{
    const int userId = PlayerPort::GetInstance().GetEnvironment().GetPlayerUserId(m_Side);
    return static_cast<std::uint32_t>(userId) < kLocalUserCount &&
           userId == CoinIndicator::GetInstance().GetPrimaryUserId();
}

// Counts the first hit of each special move: a projectile's hits count once
// per event, and character 14's unique ground moves only as the command
// that started them. The check's flags are battle state every peer of an
// online match simulates alike, so they change for both fighters; only the
// count itself is kept for the fighter of this program's own player.
void PlayerController::RegisterSkillHit(std::int32_t rank, std::int32_t event)
{
    if (event == -1) {
        if (!m_IsSkillHitCheckNewAction) return;
    } else {
        if (m_SkillHitActionEffectEvent != -1 && m_SkillHitActionEffectEvent == event) return;
        if (!m_IsSkillHitCheckNewAction) {
            if (m_CharacterId == kChainingCharacter && IsChainedUniqueMove(event)) return;
            if (event != m_LastAcceptedCommandEvent) return;
        }
    }
    if (std::int32_t* counter = SkillHitCounter(BattleProfile::GetInstance().m_BattleSkillHitData, rank);
        counter && IsStatisticsCountable()) {
        BattleProfile::BattleSkillHitData::Increment(*counter);
    }
    m_IsSkillHitCheckNewAction = false;
    if (event != -1) m_SkillHitActionEffectEvent = event;
}

} // namespace application
