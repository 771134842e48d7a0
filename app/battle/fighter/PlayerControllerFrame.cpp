/*
 * Runs a fighter's frame in two halves and filters the commands found in between. Update settles
 * counters, gauges and the end of a combo, and tests whether push-back would pass the stage's
 * edge. PostUpdate then handles the knock-out, hit-stop, the command search, guarding, the
 * push-back move and deferred events. The search is given this controller, and OnCommandEvent
 * turns an entry into a body event only after its gates pass. Combos are counted on the fighter
 * who takes the hits, so their score goes to the other side. The m_Shown fields hold what the HUD
 * was last told, so that its events follow changes.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/common/SynchronisedBattle.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"

namespace application {

namespace player_frame_detail {

// Push-back keeps the fighters within the stage's edges.
constexpr float kStageEdge = 789.0f;
// At or below this speed push-back neither tests the edge nor moves the body. PostUpdate goes on
// scaling the remainder, which is not set to zero for being small.
constexpr float kMinHitbackVelocity = 0.125f;
// Hit-stop frames that widen the next command search at most.
constexpr std::uint32_t kMaxDelayCommandTime = 12;
// CC a chained command of rank 6 or more needs outside consume mode.
constexpr float kChainCCPower = 50.0f;
constexpr int kGameStatePlaying = 1;
// The character whose dash and back-step are walks.
constexpr int kWalkingCharacter = 25;
// The character the forced training guard does not apply against.
constexpr int kNoForcedGuardOpponent = 30;
// Input-word directions away from an opponent on the left, and on the right.
constexpr std::uint32_t kBackFromLeft = 0x83;
// Both masks are tested with a nonzero AND, so one matching bit is enough to count as holding
// back. They share no bit, so a single direction bit cannot be back for both sides.
constexpr std::uint32_t kBackFromRight = 0x38;

// The body's action category of a chain of normal attacks.
constexpr int kChainCategory = 3;
// The category in which the fighter keeps its facing.
constexpr int kKeepFacingCategory = 5;

int Event(BuiltinEvent event) { return NamedEvent::GetInstance().GetBuiltinEventId(event); }

// An event looked up by name now: -1 without a table, 0 when it lacks the
// name.
int LookUpEvent(const char16_t* name)
{
    const NamedEvent& events = NamedEvent::GetInstance();
    if (!events.IsLoaded()) return -1;
    const int id = events.GetEventId(name);
    return id < 0 ? 0 : id;
}

bool IsOnlineGame(const OnlineMatching& online) { return IsInOnlineRoom(online) && online.IsInGame(); }

bool IsWeakPause() { return GamePause::GetInstance().m_FlgWeakPauseReply; }

// The last accepted rank as a chained command's rank: 1..5 become 6..10.
int ChainRank(int rank) { return rank >= 1 && rank <= 5 ? rank + 5 : rank; }

bool IsGuardingOption(const std::string& guard)
{
    return guard == "GUARD" || guard == "ONE_HIT_GUARD" || guard == "ALL_GUARD" || guard == "RANDOM_GUARD" ||
           guard == "ONE_GUARD_JUMP";
}

// The zero test matters because the counters are unsigned: a plain decrement at 0 would wrap to
// the largest value and start the wait again.
void CountDown(std::uint32_t& counter)
{
    if (counter != 0) --counter;
}

} // namespace player_frame_detail

using namespace player_frame_detail;

// Zero health is still alive; only a negative value counts as dead. In a synchronised battle the
// death must also have lasted kSyncSettledFrames counts, so health that returns to zero or more
// before then causes no knock-out.
bool PlayerController::IsDead() const
{
    if (m_health.m_health >= 0) return false;
    return !IsSynchronisedBattle() || m_DeadFrameCount >= static_cast<std::uint32_t>(kSyncSettledFrames);
}

// True for a single value of the count, the one just before IsDead turns true. If
// kSyncSettledFrames were 10, this would hold at 9 and IsDead from 10 on. Outside a synchronised
// battle it is false, as IsDead does not wait there.
bool PlayerController::IsKnockOutDue() const
{
    return m_health.m_health < 0 && IsSynchronisedBattle() &&
           m_DeadFrameCount + 1 == static_cast<std::uint32_t>(kSyncSettledFrames);
}

// The count stops at kSyncSettledFrames, so IsDead stays true and the count passes the value
// IsKnockOutDue looks for once per death. Health of zero or more restarts it from 0.
void PlayerController::CountDeadFrame()
{
    if (m_health.m_health >= 0) {
        m_DeadFrameCount = 0;
    } else if (m_DeadFrameCount < static_cast<std::uint32_t>(kSyncSettledFrames)) {
        ++m_DeadFrameCount;
    }
}

// Compares the positions stored for the new frame, so PostUpdate moving the body does not by
// itself change the answer. With the opponent at 100 and this fighter at 300, d is -200 and the
// opponent is on the left. At equal X, or in the category that keeps its facing, the stored flip
// decides.
bool PlayerController::IsOpponentOnLeft() const
{
    if (GetBody().GetCategory() != kKeepFacingCategory) {
        const float d = GetOpponent().m_PositionOnNewFrame.GetX() - m_PositionOnNewFrame.GetX();
        if (d != 0.0f) return d < 0.0f;
    }
    return m_FlipOnNewFrame;
}

void PlayerController::CheatKill()
{
    // The value must be negative, since IsDead treats 0 as alive. The HUD shows negative health as
    // 0, and storing that in m_ShownHealth keeps UpdateShownGauges from posting the same change
    // again.
    m_health.m_health = -1;
    PostHudEvent("eventP%dHpChanged", nullptr, 0);
    m_ShownHealth = 0;
}

// Leaves the fighter alive with an empty bar, because death starts below zero.
void PlayerController::CheatNearDeath()
{
    m_health.m_health = 0;
    PostHudEvent("eventP%dHpChanged", nullptr, 0);
    m_ShownHealth = 0;
}

bool PlayerController::IsTrainingDummy() const
{
    return m_FlgAI && PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning();
}

void PlayerController::EndCombo(bool knockedOut)
{
    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    const int opponentSide = 1 - m_Side;
    const std::int64_t scoreCombo = FighterParams::GetInstance().m_ScoreCombo;
    // The product is formed in 64 bits and capped at kMaxScore before it is narrowed, so a long
    // combo cannot overflow the 32-bit score.
    const std::int32_t score = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{m_ComboCount.m_Value} * scoreCombo, BattleEnvironment::kMaxScore));
    // A single hit earns no combo score. At 100 a hit, one hit gives 100, which is not above 100,
    // while two give 200 and pass.
    if (score > scoreCombo) {
        if (environment.GetGameState(0) == kGameStatePlaying && environment.GetGameState(1) == kGameStatePlaying) {
            environment.AddScore(opponentSide, BattleEnvironment::ScoreKind::kBattle, score);
        } else if (environment.GetGameState(opponentSide) == kGameStatePlaying) {
            environment.AddScore(opponentSide, BattleEnvironment::ScoreKind::kTotal, score);
            environment.AddScore(opponentSide, BattleEnvironment::ScoreKind::kStage, score);
        }
    }
    if (score > environment.GetScore(opponentSide, BattleEnvironment::ScoreKind::kMaxCombo)) {
        environment.SetScore(opponentSide, BattleEnvironment::ScoreKind::kMaxCombo, score);
    }

    // Starts the countdown after which Update posts the combo's finish to the HUD. A countdown
    // already running is left as it is.
    if (m_ComboCount.m_VanishCount == PlayerComboCount::kIdle) {
        m_ComboCount.m_VanishCount = m_ComboCount.m_VanishCountOnClear;
    }
    m_ComboCount.m_Value = 0;
    m_ComboCountClearPending = 0;

    if (!knockedOut) {
        // A dropped combo restarts the opponent's tutorial step.
        PlayerController& opponent = GetOpponent();
        if (FighterAIEnvironment::GetInstance().IsTutorialMode() && !opponent.m_TutorialList.empty() &&
            opponent.m_TutorialMissionIndex >= 0 &&
            static_cast<std::size_t>(opponent.m_TutorialMissionIndex) < opponent.m_TutorialList.size()) {
            opponent.m_TutorialMissionIndex = 0;
            opponent.m_TutorialEventTime = 0;
        }
        // The name must be reported before it is cleared. A knock-out skips this whole block, so
        // it neither reports a mission result nor restarts the tutorial step.
        PlayerPort::GetInstance().CountAIGameMissionResult(m_Side, m_EffectiveName.c_str());
        m_EffectiveName.clear();
    }

    if (CheatSwitches::GetInstance().IsAvatarInfo()) {
        environment.SetScore(opponentSide, BattleEnvironment::ScoreKind::kTotal, 0);
    }
}

void PlayerController::Update()
{
    AnimObj::WeakProxy& body = GetBody();
    const OnlineMatching& online = GetOnlineMatching();
    const bool weakPause = IsWeakPause();

    // Taken before EndCombo can zero the combo, so the frame in which a combo ends still blocks
    // stun recovery. The flag may already have been raised by a rect registration, and it is
    // lowered once the stun gauge has used it.
    m_FlgStunRecoveryBlockFrame = m_FlgStunRecoveryBlockFrame || m_ComboCount.m_Value != 0;
    if (IsOnlineGame(online)) {
        if (m_health.m_health >= 0) {
            // A value of -1 means no death is recorded. The first dead frame is kept until health
            // is back at zero or more, so later frames do not overwrite it.
            m_FirstDeadFrame = -1;
        } else if (m_FirstDeadFrame == -1) {
            m_FirstDeadFrame = online.IsGameSyncRunning() ? online.GetSyncFrameCount() : 0;
        }
    }
    if (m_health.m_health < 0) PlayerPort::GetInstance().m_FlgAvatarInvincible = true;
    // A pending clear covers the combo only up to the count it holds. A pending 5 ends a combo of
    // 5, but one that has grown to 6 goes on. EndCombo zeroes both values, so the clear runs once.
    if (m_ComboCountClearPending != 0 && m_ComboCountClearPending >= m_ComboCount.m_Value) EndCombo(false);

    if (m_GetAttackHitFrameCount != 0) {
        if (body.GetAttackResult() == 2) body.PostEvent(Event(BuiltinEvent::kHit));
        --m_GetAttackHitFrameCount;
    }
    if (body.IsIgnoringWeakPause() && !weakPause) body.SetIgnoreWeakPause(false);

    if (m_GuardHardiness.Update(false)) {
        PostHudEvent("eventP%dGuardChanged", nullptr, 0);
        // Storing the share here keeps UpdateShownGauges, later in the same call, from posting
        // this change a second time.
        m_ShownGuardShare = m_GuardHardiness.GetShare();
    }
    m_StunHardiness.Update(m_FlgStunRecoveryBlockFrame);
    const bool replayForm =
        CoinIndicator::GetInstance().GetSceneMode() == kSceneModeReplay || online.IsWatchGameStart();
    PostScoreBoard(replayForm, m_Side, 5, m_StunHardiness.GetWholeValue());
    m_FlgStunRecoveryBlockFrame = false;

    // A countdown that EndCombo started earlier in this call already loses one step here, so a
    // start value of 3 leaves 2.
    if (m_ComboCount.m_VanishCount != PlayerComboCount::kIdle) {
        --m_ComboCount.m_VanishCount;
        if (m_ComboCount.m_VanishCount == 0) PostHudEvent("Player%dComboFinish", nullptr, 0);
    }

    UpdateHitback();
    UpdateShownGauges();
    UpdateCCPower(weakPause);

    // This restriction stands still during hit-stop and weak pause. While it lasts, OnCommandEvent
    // refuses ranked commands and mode events; the lids open once, on the step from 1 to 0.
    if (m_HitStopCounter == 0 && !weakPause && m_OnlyNormalCommandFrameCount != 0) {
        if (--m_OnlyNormalCommandFrameCount == 0) {
            const GFxValue open(true);
            PostHudEvent("eventP%dPowerLidAnimationChange", &open, 1);
            PostHudEvent("eventP%dCCLidAnimationChange", &open, 1);
        }
    }
    // Throw invincibility lasts through a weak pause unless this body moves during it. The
    // counters after this block run down either way.
    if (!weakPause || body.IsIgnoringWeakPause()) {
        CountDown(m_ThrowInvincible);
        CountDown(m_StrongThrowInvincible);
    }
    CountDown(m_BreakThrowFrameCount_C);
    CountDown(m_BreakThrowFrameCount_D);
    CountDown(m_NotLeverGrabFrameCount);
    CountDown(m_HitBackClearTime);
    // The level lasts as long as its timer. A timer that is already 0 leaves the level alone, so
    // the reset happens only on the step from 1 to 0.
    if (m_AvatarDependModeCountDownTimer != 0 && --m_AvatarDependModeCountDownTimer == 0) {
        m_AvatarDependModeLevel = 0;
    }
}

// Nothing moves here (PostUpdate moves the body): a push-back that would
// carry the fighter past the stage's edge tells the body, and a reflecting
// one passes the larger reversed velocity to the attacker.
void PlayerController::UpdateHitback()
{
    if (m_HitBackWaitCounter != 0 || !(std::fabs(m_HitbackVelocity) > kMinHitbackVelocity)) return;
    AnimObj::WeakProxy& body = GetBody();
    const float x = body.GetPosition().GetX() + m_HitbackVelocity;
    // The correction is how far the target must be pulled back inside. A target of 800 gives -11,
    // one of -800 gives 11, and one within the edges gives 0 from both terms.
    const float correction = std::min(0.0f, kStageEdge - x) + std::max(0.0f, -kStageEdge - x);
    if (!(std::fabs(correction) > kFloatEpsilon)) return;
    body.PostEvent(Event(BuiltinEvent::kScreenEdgeHit));
    if (!m_FlgHitbackDelayReflect) return;
    PlayerController& opponent = GetOpponent();
    const float reflected = -m_HitbackVelocity;
    // Only the larger speed is handed over. With 20 here and 5 on the opponent, the opponent gets
    // -20 and this fighter stops; against an opponent already at 30, both keep their speeds.
    if (std::fabs(reflected) > std::fabs(opponent.m_HitbackVelocity)) {
        if (!IsWeakPause() || body.IsIgnoringWeakPause()) opponent.m_HitbackVelocity = reflected;
        m_HitbackVelocity = 0.0f;
    }
    // The request is used up at the first edge contact, whether or not the speed was handed over.
    m_FlgHitbackDelayReflect = false;
}

void PlayerController::UpdateShownGauges()
{
    const std::int32_t health = std::max(m_health.m_health, 0);
    if (health != m_ShownHealth) {
        PostHudEvent("eventP%dHpChanged", nullptr, 0);
        m_ShownHealth = health;
    }
    const float guardShare = m_GuardHardiness.GetShare();
    if (guardShare != m_ShownGuardShare) {
        PostHudEvent("eventP%dGuardChanged", nullptr, 0);
        m_ShownGuardShare = guardShare;
    }
    const float skill = m_SkillPower.GetDisplayValue();
    const bool cheatMaxSkill = (CheatSwitches::GetInstance().m_Flags1 & CheatSwitches::kMaxSkill) != 0;
    if (m_FlgMaxSkillPower || (cheatMaxSkill && skill == 0.0f)) {
        // With 3 stocks this adds four bars. The count is widened before the 1 is added, so it
        // cannot wrap. The displayed value was read before the refill, so the HUD learns of the
        // refill at the next call.
        m_SkillPower.Add(static_cast<float>(std::uint64_t{m_SkillPower.m_MaxStockCount} + 1) *
                         PlayerSkillPower::kBarValue);
    }
    if (skill != m_ShownSkillValue) {
        const GFxValue value(static_cast<double>(skill));
        PostHudEvent("eventP%dPowerGaugeAnimationChange", &value, 1);
        m_ShownSkillValue = skill;
    }
}

void PlayerController::UpdateCCPower(bool weakPause)
{
    PlayerCCPower& cc = m_CCPower;
    const bool cheatMaxHD = (CheatSwitches::GetInstance().m_Flags1 & CheatSwitches::kMaxHD) != 0;
    // Refilling stops in consume mode; otherwise the gauge would never drain to zero and the mode
    // would not end.
    if ((m_FlgMaxCCPower || cheatMaxHD) && !cc.m_FlgConsumeMode) cc.Add(cc.m_MaxValue);
    if (!weakPause) {
        if (cc.m_FlgConsumeMode) {
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires. A value of 1 with a speed of 3 becomes 0, and the mode ends in
            // the same call, before the HUD is told below.
            cc.m_Value = std::clamp(cc.m_Value - cc.m_ConsumeSpeed, 0.0f, std::max(cc.m_MaxValue, 0.0f));
            if (cc.m_Value <= 0.0f) cc.m_FlgConsumeMode = false;
        } else {
            CountDown(cc.m_UpBlockFrameCount);
        }
    }
    if (cc.m_FlgConsumeMode != m_ShownCCMode) {
        m_ShownCCMode = cc.m_FlgConsumeMode;
        const GFxValue mode(cc.m_FlgConsumeMode);
        PostHudEvent("eventP%dCCmodeAnimationChange", &mode, 1);
    }
    const float share = cc.GetShare();
    if (share != m_ShownCCShare) {
        m_ShownCCShare = share;
        const GFxValue args[] = {GFxValue(static_cast<double>(share)), GFxValue(!cc.m_FlgConsumeMode)};
        PostHudEvent("eventP%dCCGaugeAnimationChange", args, 2);
    }
}

void PlayerController::PostUpdate()
{
    AnimObj::WeakProxy& body = GetBody();
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();

    // The opponent's body is told of the knock-out too. The combo is closed here as well, so that
    // its score is still counted.
    if (IsDead()) {
        body.SetSoundSwitch("dead_or_alive", "dead");
        body.PostEvent(Event(m_FlgLastDamageIsGrinded ? BuiltinEvent::kChipKO : BuiltinEvent::kStrongAttackKO));
        GetOpponent().GetBody().PostEvent(Event(BuiltinEvent::kScoredKO));
        EndCombo(true);
    }

    bool frozen = false;
    if (m_HitStopCounter == 0) {
        // The length of the finished hit-stop becomes extra time for the command search below.
        // Four frames give 4 and twenty give 12, and a larger value already waiting is kept.
        m_DelayCommandTime = std::max(m_DelayCommandTime, std::min(m_HitStopFrameCount, kMaxDelayCommandTime));
        m_HitStopFrameCount = 0;
    } else {
        --m_HitStopCounter;
        ++m_HitStopFrameCount;
        // The delay lets the body move for a few frames while hit-stop is already counting. A
        // counter of 4 with a delay of 1 gives one moving frame and then three frozen ones.
        if (m_HitStopDelay == 0) {
            body.FreezeOneFrame();
            frozen = true;
        } else {
            --m_HitStopDelay;
        }
    }

    // A frozen frame searches no commands and decides no guard, and it keeps the joint parameters
    // and the guard-range flag for the next moving frame.
    if (!frozen) {
        if (!PlayerPort::GetInstance().IsOperationLocked()) {
            m_CommandTable->Search(*m_AvatarOpHistory, IsOpponentOnLeft(), m_DelayCommandTime, *this);
            DoGuardAction();
        } else if (!(CoinIndicator::GetInstance().GetSceneMode() == kSceneModeTrial && ai.IsTrialDemo() &&
                     !m_FlgAI)) {
            // While operation is locked the fighter is returned to idle each moving frame. The
            // trial's demonstration fighter is left out, as this would cut into its performance.
            body.PostEvent(Event(BuiltinEvent::kIdle));
            body.PostEvent(Event(BuiltinEvent::kNeutral));
        }
        m_JointParam = JointParam{};
    }

    if (IsTrainingDummy() && ai.GetKeyRecordMode() == 0) {
        const std::string action = ai.GetTrainingModeOption("ACTION");
        if (action == "B_STEP") body.PostEvent(Event(BuiltinEvent::kNormalBS));
        if (action == "DASH") body.PostEvent(Event(BuiltinEvent::kDash));
    }
    // Cleared only after the search has had its chance to use it, and kept while the body is
    // frozen.
    if (!body.IsFrozen()) m_DelayCommandTime = 0;

    if (body.IsIgnoringWeakPause() || !IsWeakPause()) {
        if (m_HitBackWaitCounter == 0) {
            if (std::fabs(m_HitbackVelocity) > kMinHitbackVelocity) {
                halde::HdVector3 position = body.GetPosition();
                // The step uses the speed before it decays. From 780 with a speed of 20 the target
                // is 800, and the clamp stops the body at 789.
                position.Set(std::clamp(position.GetX() + m_HitbackVelocity, -kStageEdge, kStageEdge),
                             position.GetY(), position.GetZ());
                body.SetPosition(position);
            }
            m_HitbackVelocity *= FighterParams::GetInstance().m_HitbackParam;
        } else {
            --m_HitBackWaitCounter;
        }
    }
    RunDeferredEvents();
}

// Guard action is decided only here: a fighter holding back while an attack
// is within guard range guards; the training dummy may be told to guard.
void PlayerController::DoGuardAction()
{
    AnimObj::WeakProxy& body = GetBody();
    const std::uint32_t newest = m_AvatarOpHistory->GetWord(0);
    const bool holdingBack = (newest & (IsOpponentOnLeft() ? kBackFromLeft : kBackFromRight)) != 0;
    bool guarding = m_FlgGuardRangeAttackDetected;
    if (IsTrainingDummy()) {
        const std::string action = FighterAIEnvironment::GetInstance().GetTrainingModeOption("ACTION");
        if (action != "PLAYER") {
            const std::int32_t timer = PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer;
            // A nonzero timer makes the dummy act as if an attack were in range, but it still has
            // to hold back for the guard event below.
            const bool forced =
                action != "CPU" && timer != 0 && GetOpponent().GetCharacterId() != kNoForcedGuardOpponent;
            guarding = guarding || forced;
        }
    }
    if (guarding) {
        // With an attack in range but no back input, neither event is posted, so the body gets no
        // order to start or end guarding.
        if (holdingBack) body.PostEvent(Event(BuiltinEvent::kGuardAction));
    } else {
        body.PostEvent(Event(BuiltinEvent::kGuardActionEnd));
    }
    // Detection counts for one decision only; OnDetect has to raise the flag again before the next
    // one.
    m_FlgGuardRangeAttackDetected = false;
}

void PlayerController::RunDeferredEvents()
{
    AnimObj::WeakProxy& body = GetBody();
    // An entry with 0 frames is posted now, while one with 2 waits through two calls and is posted
    // in the third. Erasing moves on to the next entry, so the iterator must not be advanced again
    // there.
    for (auto it = m_DeferredAnimObjEventSet.begin(); it != m_DeferredAnimObjEventSet.end();) {
        if (it->m_Frames == 0) {
            body.PostEvent(it->m_Event);
            it = m_DeferredAnimObjEventSet.erase(it);
        } else {
            --it->m_Frames;
            ++it;
        }
    }
}

// Answers an entry's extra condition from the body's events and the controller's state. Cases 3
// and 4 are open while the counters that Update runs down are nonzero. Case 7 picks between the
// tests of 5 and 6 by the body's flip. Cases 9 and 11 are opposites. An unlisted number sets no
// condition and passes.
bool PlayerController::TestCommandCondition(const CommandTable::Entry& entry) const
{
    AnimObj::WeakProxy& body = GetBody();
    switch (entry.m_Condition) {
    case 1: return body.HasEvent(Event(BuiltinEvent::kLanding));
    case 2: return body.HasEvent(Event(BuiltinEvent::kScreenEdgeHit));
    case 3: return m_BreakThrowFrameCount_C != 0;
    case 4: return m_BreakThrowFrameCount_D != 0;
    case 5: return m_CameraFrameEndOver < 0.0f;
    case 6: return m_CameraFrameEndOver > 0.0f;
    case 7: return body.IsFlipped() ? m_CameraFrameEndOver < 0.0f : m_CameraFrameEndOver > 0.0f;
    case 8: return m_PositionOnNewFrame.GetY() >= static_cast<float>(entry.m_ConditionParam1);
    case 9: return m_AvatarDependModeLevel != 0;
    case 10: return m_CCPower.m_FlgConsumeMode;
    case 11: return m_AvatarDependModeLevel == 0;
    default: return true;
    }
}

// The training dummy, unless the player drives it or it replays keys, does
// only what its ACTION and GUARD options allow.
bool PlayerController::PassesDummyLimits(int event) const
{
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    if (!IsTrainingDummy() || ai.GetKeyRecordMode() != 0) return true;
    const std::string action = ai.GetTrainingModeOption("ACTION");
    if (action == "CPU" || action == "PLAYER") return true;
    // Each test withholds one event the dummy's input could cause. PostUpdate posts the back-step
    // and the dash for the B_STEP and DASH options itself, without passing through here.
    if (event == Event(BuiltinEvent::kNormalBS) && action != "B_STEP") return false;
    if (event == Event(BuiltinEvent::kNeutral) && (action == "DASH" || ai.IsSelectAction())) return false;
    if (event == Event(BuiltinEvent::kWalkForward) && IsGuardingOption(ai.GetTrainingModeOption("GUARD"))) {
        return false;
    }
    return true;
}

// Each gate returns without a trace, and the event is posted only at the end. The function itself
// spends no gauge and records no rank, so a refused entry leaves the controller as it was.
void PlayerController::OnCommandEvent(const CommandTable::Entry& entry)
{
    AnimObj::WeakProxy& body = GetBody();
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    const int event = entry.m_Event;
    const bool modeEvent =
        event == Event(BuiltinEvent::kModeActivated) || event == Event(BuiltinEvent::kCancelModeActivated);

    // Checks raw health rather than IsDead, so commands stop at once, without the settling wait of
    // a synchronised battle.
    if (GetOpponent().m_health.m_health < 0) return;
    if (!TestCommandCondition(entry)) return;
    if (m_OnlyNormalCommandFrameCount != 0 && (entry.m_CommandRank > 0 || modeEvent)) return;

    const bool inChain = !body.IsTransitionChanged() && body.GetCategory() == kChainCategory;
    // Within a chain, the same skill group must climb in rank. After an accepted rank 3, which
    // counts as 8, an entry of rank 8 is refused and one of rank 9 goes on. Group 0 is exempt.
    if (entry.m_CommandRank > 5 && inChain && entry.m_SkillGroup != 0 &&
        static_cast<std::uint32_t>(entry.m_SkillGroup) == m_LastAcceptedCommandGroup &&
        entry.m_CommandRank <= ChainRank(m_LastAcceptedCommandRank)) {
        return;
    }

    // Gauge needs compare in float, as the HUD shows them.
    if ((CheatSwitches::GetInstance().m_Flags1 & CheatSwitches::kMaxSkill) == 0) {
        // The need is stored in hundredths of the displayed value, so 250 asks for 2.5. Zero and
        // negative needs ask for nothing.
        const float need = entry.m_NeedPower < 1 ? 0.0f : static_cast<float>(entry.m_NeedPower) / 100.0f;
        if (m_SkillPower.GetDisplayValue() < need) return;
    }
    // The chain's price and the entry's own need add up: a rank 7 entry in a chain that needs 20
    // asks for 70. In consume mode the chain's part falls away and the 20 remains.
    float needCC = !m_CCPower.m_FlgConsumeMode && entry.m_CommandRank >= 6 && inChain ? kChainCCPower : 0.0f;
    if (entry.m_NeedCounterPower > 0) needCC += static_cast<float>(entry.m_NeedCounterPower);
    if (m_CCPower.m_Value < needCC) return;
    if (m_CCPower.m_FlgConsumeMode && modeEvent) return;

    // An entry that names an object is refused while the body still has an object of that name, so
    // the two cannot overlap.
    if (!entry.m_ObjectName.empty() && body.ExistsNamedObject(entry.m_ObjectName)) return;
    if (!PassesDummyLimits(event)) return;

    const bool trial = ai.IsTrialSceneRunning();
    if ((ai.IsTutorialMode() || trial) && m_FlgAI && event == Event(BuiltinEvent::kNormalBS)) return;
    if (trial && ai.IsTrialDemo() && !m_FlgAI &&
        (event == Event(BuiltinEvent::kNeutral) || event == Event(BuiltinEvent::kCrouchInOut))) {
        return;
    }

    int posted = event;
    // The swap comes last, so every gate above has judged the original dash or back-step.
    // LookUpEvent's -1 or 0 for a missing name is posted as it is.
    if (m_CharacterId == kWalkingCharacter) {
        if (event == Event(BuiltinEvent::kDash)) posted = LookUpEvent(u"前進");
        if (event == Event(BuiltinEvent::kNormalBS)) posted = LookUpEvent(u"後退");
    }
    body.PostEvent(posted);
}

} // namespace application
