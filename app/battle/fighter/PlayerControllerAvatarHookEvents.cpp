#include <cmath>
#include <cstdint>

#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerAvatarHookDetail.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"

// What the events of the body's actions mean to the controller: the
// commands' costs and gains, mode starts and cancels with their scores,
// flashes and online counts, missions, trials, tutorials and statistics.

namespace application {

using namespace avatar_hook_detail;

namespace {

using SkillStatistic = BattleEnvironment::SkillStatistic;

constexpr int kGameStatePlaying = 1;
// The body's action category of attacks.
constexpr int kAttackCategory = 3;
// Ranks above this are special moves: cancelling into them costs CC.
constexpr int kLastNormalRank = 5;
constexpr int kFirstSuperRank = 6;
constexpr float kCancelCCCost = 50.0f;
constexpr float kSkillBar = PlayerSkillPower::kBarValue;

constexpr std::uint32_t kFlashFrames = 36;
const halde::HdVector3 kModeFlash(1.0f, 1.0f, 0.0f);
const halde::HdVector3 kRank7Flash(0.5f, 0.5f, 1.0f);
const halde::HdVector3 kRank9Flash(1.0f, 0.5f, 0.5f);

// The online record's counter of mode starts.
constexpr int kOnlineModeStartCount = 9;
constexpr std::int64_t kCancelPoints = 100;
constexpr std::int64_t kMaxCancelPoints = 500;
constexpr std::int64_t kThrowEscapePoints = 100;

// The cancel kinds of PostCancelEffect: 1 counter hit and 2 guard crush
// (shown on the opponent's side), 3 to 7 cancels of this side.
enum CancelKind : int {
    kNoCancel = 0,
    kCounterHit = 1,
    kGuardCrush = 2,
    kSuperChainCancel = 3,
    kSuperCancel = 4,
    kHyperCancel = 5,
    kMaxCancel = 7,
};

// Characters with moves that do not start a new skill-hit check.
constexpr int kCharacterOwnHits12 = 12;
constexpr int kCharacterOwnHits14 = 14;

bool IsOneOf(int event, std::initializer_list<BuiltinEvent> events)
{
    for (BuiltinEvent e : events) {
        if (event == Event(e)) return true;
    }
    return false;
}

// The first entry of the table with this event: where several share it,
// table order decides.
const CommandTable::Entry* FindEntry(const CommandTable& table, int event)
{
    for (const CommandTable::Slot& slot : table.GetSlots()) {
        if (slot.m_Entry.m_Event == event) return &slot.m_Entry;
    }
    return nullptr;
}

// A score goes to the versus score while both sides play, else to the
// arcade scores of a side that plays; the counters stop at their cap.
void AddScore(int side, std::int32_t score, bool arcadeWhenNotBothPlaying)
{
    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    if (environment.GetGameState(0) == kGameStatePlaying && environment.GetGameState(1) == kGameStatePlaying) {
        environment.AddScore(side, BattleEnvironment::ScoreKind::kBattle, score);
    } else if (arcadeWhenNotBothPlaying) {
        environment.AddScore(side, BattleEnvironment::ScoreKind::kTotal, score);
        environment.AddScore(side, BattleEnvironment::ScoreKind::kStage, score);
    }
}

void AddScore(int side, std::int32_t score)
{
    AddScore(side, score, PlayerPort::GetInstance().GetEnvironment().GetGameState(side) == kGameStatePlaying);
}

// A command's skill-power cost: the bar and the stocks taken together fall
// by the cost; without stocks enough both are emptied.
void PaySkillPower(PlayerSkillPower& sp, int cost)
{
    const float x = sp.m_Value / kSkillBar - static_cast<float>(cost) / kSkillBar;
    const float whole = std::floor(x);
    const float fraction = x - whole;
    const float needed = -whole;
    if (static_cast<float>(sp.m_StockCount) < needed) {
        sp.m_StockCount = 0;
        sp.m_Value = 0.0f;
        return;
    }
    if (needed > 0.0f) sp.m_StockCount -= static_cast<std::uint32_t>(needed);
    sp.m_Value = fraction * kSkillBar;
}

// The CC gauge leaves its consume mode emptied and blocked from gains.
void EndConsumeMode(PlayerCCPower& cc)
{
    cc.m_Value = 0.0f;
    cc.m_FlgConsumeMode = false;
    cc.m_UpBlockFrameCount = static_cast<std::uint32_t>(FighterParams::GetInstance().m_SuperCancelGaugeBlockTime);
}

void BlockCCGains(PlayerCCPower& cc)
{
    cc.m_UpBlockFrameCount = static_cast<std::uint32_t>(FighterParams::GetInstance().m_SuperCancelGaugeBlockTime);
}

int OnlineActionCount(int rank)
{
    switch (rank) {
    case 2:
    case 7:
        return 6;
    case 3:
    case 8:
        return 7;
    case 5:
    case 10:
        return 8;
    default:
        return -1;
    }
}

// Events after which a hit of the action is no new skill hit.
bool KeepsSkillHitCheck(int event, int character)
{
    using B = BuiltinEvent;
    if (IsOneOf(event, {B::kStageEdgeHit, B::kHit, B::kGuarded, B::kActionEnd, B::kMissileHit, B::kMissileGuard,
                        B::kLanding})) {
        return true;
    }
    if (character == kCharacterOwnHits12) return IsOneOf(event, {B::kGroundUnique51, B::kGroundUnique52});
    if (character == kCharacterOwnHits14) {
        return IsOneOf(event, {B::kGroundUnique28, B::kGroundUnique29, B::kGroundUnique30, B::kGroundUnique31,
                               B::kGroundUnique32, B::kGroundUnique33, B::kGroundUnique34, B::kGroundUnique35,
                               B::kGroundUnique61, B::kGroundUnique62, B::kGroundUnique63, B::kGroundUnique64,
                               B::kGroundUnique65, B::kThrowHit});
    }
    return false;
}

bool CountsStatistics(int mode)
{
    return mode == kSceneModeArcade || mode == kSceneModeVersus || mode == kSceneModeOnline ||
           mode == kSceneModeOnlineArcade;
}

// What every step of an action event reads and changes.
struct ActionEvent {
    AnimObj& m_Obj;
    PlayerController& m_Controller;
    PlayerPort& m_Port;
    BattleEnvironment& m_Environment;
    const FighterParams& m_Params;
    PlayerCCPower& m_CC;
    int m_Event;
    int m_Side;
    int m_Opponent;
    // An attack action that is not in a transition: a command now cancels it.
    bool m_FlgCancelling;
    // The hook's flash of a special command start.
    std::uint32_t& m_FlashFrames;
    halde::HdVector3& m_FlashColour;

    void Flash(const halde::HdVector3& colour) const
    {
        m_FlashFrames = kFlashFrames;
        m_FlashColour = colour;
    }
};

// A mode activation with CC left starts the consume mode.
void StartMode(const ActionEvent& e)
{
    if (!IsOneOf(e.m_Event, {BuiltinEvent::kModeActivated, BuiltinEvent::kCancelModeActivated}) ||
        e.m_CC.m_FlgConsumeMode || e.m_CC.m_Value <= 0.0f) {
        return;
    }
    e.m_CC.m_FlgConsumeMode = true;
    e.m_CC.m_UpBlockFrameCount = 0;
    e.m_Obj.GetProxy()->PostSound("se_HD_mode");
    AddScore(e.m_Side, e.m_Params.m_ScoreHyperDrive, !e.m_Controller.m_FlgAI);
    e.m_Environment.IncrementOnlineAvatarActionCount(e.m_Side, kOnlineModeStartCount);
    e.Flash(kModeFlash);
}

// The command of the event is accepted: its rank is remembered, its skill
// power and CC costs or gains apply, the strongest ranks flash and the
// online record counts it.
void AcceptCommand(const ActionEvent& e, const CommandTable::Entry& entry, bool mayGainPower)
{
    PlayerController& c = e.m_Controller;
    PlayerCCPower& cc = e.m_CC;
    const int rank = entry.m_CommandRank;
    if (rank != c.m_LastAcceptedCommandRank) {
        e.m_Port.CountAIGameMissionResult(e.m_Side, c.m_EffectiveName.c_str());
        c.m_EffectiveName.clear();
    }
    c.m_LastAcceptedCommandRank = rank;
    c.m_LastAcceptedHitCommandRank = entry.m_HitCommandRank;
    c.m_LastAcceptedCommandGroup = static_cast<std::uint32_t>(entry.m_SkillGroup);
    c.m_LastAcceptedCommandEvent = e.m_Event;

    const int usePower = entry.m_UsePower;
    if (usePower < 0 && !cc.m_FlgConsumeMode && mayGainPower) {
        c.m_SkillPower.Add(-static_cast<float>(usePower));
    } else if (usePower > 0) {
        PaySkillPower(c.m_SkillPower, usePower);
    }

    if (rank > kLastNormalRank && e.m_FlgCancelling && !cc.m_FlgConsumeMode) {
        ShiftCCPower(cc, -kCancelCCCost);
        BlockCCGains(cc);
    }

    const int useCounter = entry.m_UseCounterPower;
    if (useCounter <= 0) {
        if (mayGainPower && !cc.m_FlgConsumeMode && cc.m_UpBlockFrameCount == 0) {
            ShiftCCPower(cc, -static_cast<float>(useCounter));
        }
    } else {
        ShiftCCPower(cc, -static_cast<float>(useCounter));
        if (cc.m_Value == 0.0f) cc.m_FlgConsumeMode = false;
        if (!cc.m_FlgConsumeMode) BlockCCGains(cc);
    }

    if (rank == 7 || rank == 9) e.Flash(rank == 7 ? kRank7Flash : kRank9Flash);
    const int count = OnlineActionCount(rank);
    if (count >= 0) e.m_Environment.IncrementOnlineAvatarActionCount(e.m_Side, count);
}

// Landing stops the fall unless a joint holds the body.
void StopFallOnLanding(const ActionEvent& e)
{
    AnimObj& obj = e.m_Obj;
    if (e.m_Event == Event(BuiltinEvent::kLanding) && obj.m_Position.GetY() <= 0.0f && obj.m_Velocity.GetY() < 0.0f &&
        !IsPlacedByJoint(e.m_Controller.m_JointParam.m_Category)) {
        obj.m_Velocity = halde::HdVector3(obj.m_Velocity.GetX(), 0.0f, obj.m_Velocity.GetZ());
    }
}

// A cancel into a super command: its score, its kind after the command it
// cancelled, and in the consume mode the extra CC it takes.
CancelKind CancelIntoSuper(const ActionEvent& e, int rank, int previousRank)
{
    PlayerCCPower& cc = e.m_CC;
    if (!cc.m_FlgConsumeMode) {
        AddScore(e.m_Side, e.m_Params.m_ScoreSuperCancell);
        const bool chain = (rank == 8 || rank == 9) &&
                           (previousRank == 6 || previousRank == 7 || previousRank == 1 || previousRank == 2);
        return chain ? kSuperChainCancel : kSuperCancel;
    }
    AddScore(e.m_Side, e.m_Params.m_ScoreHdCancell);
    if (rank == 10 && (previousRank == 8 || previousRank == 9 || previousRank == 3 || previousRank == 4)) {
        e.m_Obj.GetProxy()->PostSound("se_maxcancel");
        return kMaxCancel;
    }
    ShiftCCPower(cc, -e.m_Params.m_HyperDriveCancelExtraGaugeConsume);
    if (cc.m_Value == 0.0f) {
        cc.m_FlgConsumeMode = false;
        BlockCCGains(cc);
    }
    return kHyperCancel;
}

// Guard crushes and counter hits score for the opponent, cancels into
// supers for this side.
CancelKind ClassifyCancel(const ActionEvent& e, const CommandTable::Entry* entry, int previousRank)
{
    if (e.m_Event == Event(BuiltinEvent::kGuardCrush)) {
        AddScore(e.m_Opponent, e.m_Params.m_ScoreGuardCrash);
        return kGuardCrush;
    }
    if (IsOneOf(e.m_Event, {BuiltinEvent::kAirCounterDamageNoRecovery, BuiltinEvent::kAirCounterDamage,
                            BuiltinEvent::kCounterDamage, BuiltinEvent::kCrouchCounterDamage})) {
        AddScore(e.m_Opponent, e.m_Params.m_ScoreCounter);
        return kCounterHit;
    }
    if (entry && entry->m_CommandRank >= kFirstSuperRank && e.m_FlgCancelling) {
        return CancelIntoSuper(e, entry->m_CommandRank, previousRank);
    }
    return kNoCancel;
}

// The cancel's effect and online points; a broken throw scores too.
void AwardCancel(const ActionEvent& e, CancelKind kind)
{
    if (kind != kNoCancel) {
        e.m_Controller.PostCancelEffect(kind);
        if (kind == kCounterHit || kind == kGuardCrush) {
            e.m_Environment.AddOnlineAvatarPoint(e.m_Opponent, kCancelPoints);
        } else {
            e.m_Environment.AddOnlineAvatarPoint(e.m_Side, kind == kMaxCancel ? kMaxCancelPoints : kCancelPoints);
        }
    }
    if (e.m_Event == Event(BuiltinEvent::kThrowBroken)) {
        e.m_Environment.AddOnlineAvatarPoint(e.m_Side, kThrowEscapePoints);
    }
}

// The AI game's missions count the action that ended, rolls and jumps.
void CountMissions(const ActionEvent& e)
{
    using B = BuiltinEvent;
    PlayerController& c = e.m_Controller;
    if (IsOneOf(e.m_Event, {B::kActionEnd, B::kIdle, B::kLanding, B::kNeutral})) {
        e.m_Port.CountAIGameMissionResult(e.m_Side, c.m_EffectiveName.c_str());
        c.m_EffectiveName.clear();
    } else if (IsOneOf(e.m_Event, {B::kForwardRoll, B::kBackRoll})) {
        e.m_Port.CountAIGameMissionResult(e.m_Side, "rotation");
    } else if (IsOneOf(e.m_Event, {B::kVerticalJump, B::kForwardJump, B::kBackJump, B::kForwardHighJump,
                                   B::kBackHighJump})) {
        e.m_Port.CountAIGameMissionResult(e.m_Side, "jump");
    }
}

void CheckTrial(const ActionEvent& e)
{
    PlayerController& c = e.m_Controller;
    c.m_IsTrialCheckNewAction = true;
    c.m_IsTrialCheckNewActionEffect = true;
    c.m_TrialCheckActionEffectEvent = -1;
    c.CheckTrialAction(e.m_Event, false, false, false);
}

// The statistic a cancel counts, if any.
bool CancelStatistic(CancelKind kind, SkillStatistic& statistic)
{
    switch (kind) {
    case kSuperCancel: statistic = SkillStatistic::kDriveCancel; return true;
    case kSuperChainCancel: statistic = SkillStatistic::kSuperCancel; return true;
    case kHyperCancel: statistic = SkillStatistic::kHdCancel; return true;
    case kMaxCancel: statistic = SkillStatistic::kMaxCancel; return true;
    default: return false;
    }
}

// A new action starts a new skill-hit check, tied to the cancelled command's
// event when the action is a counted cancel; the cancel counts in the
// statistics of the modes that keep them.
void CountSkillHits(const ActionEvent& e, CancelKind kind, int previousEvent)
{
    PlayerController& c = e.m_Controller;
    SkillStatistic statistic = SkillStatistic::kDriveCancel;
    const bool counted = CancelStatistic(kind, statistic);
    if (!KeepsSkillHitCheck(e.m_Event, c.GetCharacterId())) {
        c.m_IsSkillHitCheckNewAction = true;
        if (!counted) {
            c.m_SkillHitActionEffectEvent = -1;
        } else if (previousEvent != -1) {
            c.m_SkillHitActionEffectEvent = previousEvent;
        }
    }
    if (counted && c.IsStatisticsCountable() && CountsStatistics(CoinIndicator::GetInstance().GetSceneMode())) {
        e.m_Environment.CountSkillStatistic(statistic);
    }
}

} // namespace

void PlayerController::AvatarHook::OnActionEvent(AnimObj& obj, int event)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    PlayerController& c = *controller;
    PlayerPort& port = PlayerPort::GetInstance();
    const bool inTransition = obj.m_CurrentState != obj.m_CurrentTransition;
    const ActionEvent e{obj,
                        c,
                        port,
                        port.GetEnvironment(),
                        FighterParams::GetInstance(),
                        c.m_CCPower,
                        event,
                        c.GetSide(),
                        1 - c.GetSide(),
                        obj.m_ActionCategory == kAttackCategory && !inTransition,
                        m_SpecialCommandStartCountDownTimer,
                        m_SpecialCommandStartColor};
    const bool mayGainPower = MayGainPower(c);

    StartMode(e);
    // The command of this event, with the rank and event accepted before.
    const int previousRank = c.m_LastAcceptedCommandRank;
    const int previousEvent = c.m_LastAcceptedCommandEvent;
    const CommandTable::Entry* entry = FindEntry(c.GetCommandTable(), event);
    if (entry) AcceptCommand(e, *entry, mayGainPower);
    StopFallOnLanding(e);

    const CancelKind kind = ClassifyCancel(e, entry, previousRank);
    // The strongest commands spend what is left of the mode.
    if (e.m_CC.m_FlgConsumeMode && entry && (entry->m_CommandRank == 10 || entry->m_CommandRank == 5)) {
        EndConsumeMode(e.m_CC);
    }
    AwardCancel(e, kind);
    CountMissions(e);
    if (event == Event(BuiltinEvent::kDizzy)) c.m_FlgStunFrame = true;
    CheckTrial(e);
    c.m_TutorialCancelId = kind == kSuperCancel ? 1 : kind == kHyperCancel ? 2 : kind == kMaxCancel ? 3 : 0;
    CountSkillHits(e, kind, previousEvent);
    c.CheckTutorialAction(event, false, false);
}

} // namespace application
