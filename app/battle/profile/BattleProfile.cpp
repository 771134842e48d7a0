#include "app/battle/profile/BattleProfile.h"

#include <algorithm>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/SynchronisedBattle.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/input/InputRoot.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/OwnerSetting.h"
#include "app/save/SceneMode.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr const char* kTrainingScene = "training_scene";
constexpr const char* kTutorialScene = "tutorial_infomation_scene";
constexpr const char* kAdvanceTimeEvent = "eventAdvanceTime";
constexpr const char* kTimeCountSound = "se_battle_time_count";

// The shown seconds at which every step plays the count sound.
constexpr std::int32_t kCountSoundBelow = 10;
// A later training session after a win never runs shorter.
constexpr std::int32_t kMinRepeatedTrainingSeconds = 180;
// Seconds whose 16.16 form fits an int32.
constexpr int kMaxRoundSeconds = 32767;
constexpr int kMinRoundSeconds = -32768;

bool IsOnlineGame(const OnlineMatching& matching) { return IsInOnlineRoom(matching) && matching.IsInGame(); }

bool IsGameSyncRunning(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning();
}

} // namespace

BattleProfile& BattleProfile::GetInstance()
{
    static BattleProfile profile;
    return profile;
}

BattleProfile::BattleProfile() : BattleProfile(InputRoot::GetInstance()) {}

BattleProfile::BattleProfile(InputRoot& root) : InputHook(root) { Reset(); }

BattleProfile::~BattleProfile() = default;

void BattleProfile::Reset()
{
    for (PlayerState& state : m_PlayerState) state = PlayerState();
    m_RandomSelectAvatarList.clear();
    for (int id = 0; id < TeamProfile::kAvatarCount; ++id) m_RandomSelectAvatarList.push_back(id);
    m_Round = 0;
    m_RoundTimeCount = 0;
    m_RoundTimeStart = 0;
    m_RoundTimeStep = kDefaultRoundTimeStep;
    m_TrainingTimeLimit = 0;
    m_ChallengerSide = 0;
    m_ArcadeStage = 1;
    m_ArcadeFinalStage = 0;
    m_FlgRoundTimeCountDown = false;
    m_FlgArcadeStageOver = false;
    m_ArcadeSpecialIntrudeID = 0;
    m_TotalTargetAction = 0;
    m_ArcadeRank = 0;
    m_FlgArcadeSpecialKO = true;
    m_BattleSkillHitData = BattleSkillHitData();
    m_BattleBgName.clear();
    m_FlgRoundTimeInfinite = false;
    m_RoundBeginFrame = -1;
    m_RoundEndFrame = -1;
    for (CharselSceneTeamOrganizerData& record : m_CharselSceneTeamOrganizer) record = CharselSceneTeamOrganizerData();
    m_ArcadeSelectUITimeCounter = ArcadeSelectUITimeCounterData();
    m_OrderConfirmedFrame = -1;
    m_FlgWatchGameInputRecord = false;
    m_watchgame_FrameCount = 0;
    m_WatchGameFrame = 0;
}

// ---------------------------------------------------------------------------
// Match, stage and round

void BattleProfile::InitializeArcadeGame(int userA, int userB)
{
    BindInput(0, userA);
    BindInput(1, userB);
    m_ArcadeStage = 1;
    for (int side = 0; side < kSideCount; ++side) {
        PlayerState& state = m_PlayerState[side];
        if (state.game_operation.m_Input) SetGameState(side, kGameStatePlaying);
        state.stage_score = state.total_score = state.battle_score = state.win_count = 0;
        state.team.Disband();
        state.lose_enemy_info1.clear();
        state.lose_enemy_info2.clear();
    }
    for (PlayerState& state : m_PlayerState) state.single_battle_win_count = 0;
    InitializeStage(false, false, 1);
}

void BattleProfile::InitializeStage(bool aiA, bool aiB, int round)
{
    m_Round = round < 2 ? 1 : round;
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    for (int side = 0; side < kSideCount; ++side) {
        PlayerState& state = m_PlayerState[side];
        state.flg_member_changed = true;
        std::fill(std::begin(state.flg_order_decided), std::end(state.flg_order_decided), false);
        environment.SetFighterInput(side, state.game_operation.m_Input);
        environment.PrepareFighterForStage(side, side == 0 ? aiA : aiB);
    }
    ResetRoundTime(-1);
}

void BattleProfile::InitializeRound(int seconds)
{
    ResetRoundTime(seconds);
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    for (int side = 0; side < kSideCount; ++side) {
        PlayerState& state = m_PlayerState[side];
        // A direction held into the round's end repeats on a count of its
        // own, however long it was held: the round starts without one.
        state.game_operation.ForgetRepeats();
        if (!state.team.HasFrontMember()) continue;
        const TeamProfile::Entry& front = state.team.GetFrontMember();
        environment.PrepareFighterForRound(side, front.avatar_id, static_cast<int>(front.color_variation),
                                           front.color_is_alternative, state.flg_member_changed);
        state.flg_member_changed = false;
    }
    environment.StartPortRound();
}

int BattleProfile::GetTrainingHumanSide() const { return IsPlaying(0) ? 0 : 1; }

void BattleProfile::ResetRoundTime(int seconds)
{
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    const OnlineMatching& matching = GetOnlineMatching();
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    const bool training = environment.HasScene(kTrainingScene);
    const bool tutorial = environment.HasScene(kTutorialScene);
    const bool online = IsOnlineGame(matching);

    m_FlgRoundTimeCountDown = false;
    m_RoundBeginFrame = m_RoundEndFrame = -1;
    m_RoundTimeOverStepCount = 0;

    if (training || tutorial) {
        if (m_PlayerState[GetTrainingHumanSide()].win_count == 0) {
            seconds = static_cast<int>(settings.GetTrainingLimit()) * 60;
        } else {
            seconds = std::max(m_TrainingTimeLimit, kMinRepeatedTrainingSeconds);
        }
        m_TrainingTimeLimit = seconds;
    } else if (online) {
        seconds = FindRoomOption(matching, 0).GetRoundTimeSeconds();
    } else if (seconds == -1) {
        seconds = static_cast<int>(settings.GetBattleRoundTime());
    }
    // A script may ask for any length; beyond these the 16.16 form would
    // overflow.
    seconds = std::clamp(seconds, kMinRoundSeconds, kMaxRoundSeconds);
    m_RoundTimeCount = m_RoundTimeStart = seconds * kOneSecond;

    const int mode = environment.GetSceneMode();
    const bool countedMode = mode == kSceneModeReplay || mode == kSceneModeTimeAttack || mode == kSceneModeSurvival;
    m_FlgRoundTimeInfinite = !online && !countedMode && !matching.IsWatchGameStart() &&
                             (settings.GetBattleRoundTime() == 0 || training || tutorial);
}

bool BattleProfile::RoundTimeCountDown(bool on)
{
    m_FlgRoundTimeCountDown = on;
    const OnlineMatching& matching = GetOnlineMatching();
    if (IsGameSyncRunning(matching)) {
        const std::int32_t frame = matching.GetSyncFrameCount();
        if (on) {
            m_RoundBeginFrame = frame;
            halde::DebugLogPrintf("> BattleProfile::RoundTimeCountDown(true): Begin Frame: %u\n",
                                  static_cast<unsigned>(frame));
        } else {
            m_RoundEndFrame = frame;
            halde::DebugLogPrintf("> BattleProfile::RoundTimeCountDown(false): End Frame: %u\n",
                                  static_cast<unsigned>(frame));
        }
    }
    return on;
}

std::int32_t BattleProfile::GetRoundTime() const
{
    const std::int32_t seconds = std::max(m_RoundTimeCount, 0) >> 16;
    if (!BattleProfileEnvironment::GetCurrent().HasScene(kTrainingScene)) return seconds;
    // A training limit of 0 has no session to run through: it shows 0.
    if (m_TrainingTimeLimit == 0) return 0;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(seconds) * 99 / m_TrainingTimeLimit);
}

bool BattleProfile::IsRoundTimeOver() const
{
    if (IsOnlineSyncWaitFrame()) return false;
    if (!IsRoundTimeAtZero()) return false;
    return !IsSynchronisedBattle() || m_RoundTimeOverStepCount >= kSyncSettledFrames;
}

bool BattleProfile::IsTimeOverDue() const
{
    return IsRoundTimeAtZero() && IsSynchronisedBattle() && m_RoundTimeOverStepCount + 1 == kSyncSettledFrames;
}

bool BattleProfile::IsRoundTimeAtZero() const
{
    return m_RoundTimeCount == 0 && m_FlgRoundTimeCountDown && !m_FlgRoundTimeInfinite;
}

void BattleProfile::CountTimeOverStep()
{
    if (!IsRoundTimeAtZero()) {
        m_RoundTimeOverStepCount = 0;
    } else if (m_RoundTimeOverStepCount < kSyncSettledFrames) {
        ++m_RoundTimeOverStepCount;
    }
}

bool BattleProfile::IsAnyFighterDead() const
{
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    return environment.IsFighterDead(0) || environment.IsFighterDead(1);
}

bool BattleProfile::IsRoundInPlay() const
{
    if (IsAnyFighterDead() || IsRoundTimeOver()) return false;
    return !BattleProfileEnvironment::GetCurrent().IsPortRoundOver();
}

// ---------------------------------------------------------------------------
// Frame step

void BattleProfile::OnInputFrame(InputRoot& /*root*/) { StepFrame(false); }

void BattleProfile::OnExtraFrame(InputRoot& /*root*/) { StepFrame(true); }

void BattleProfile::StepFrame(bool extraFrame)
{
    if (GamePause::GetInstance().IsPaused()) return;
    for (PlayerState& state : m_PlayerState) state.game_operation.Update();
    StepWatchGameRecord(extraFrame);
    if (IsOnlineSyncWaitFrame()) return;
    // Counted before this frame's count-down: the step in which the clock
    // runs out is not one of the window's.
    CountTimeOverStep();
    CountDownRoundTime(extraFrame);
}

// The count-down flag is script state, which a rollback does not restore: a
// re-simulated frame counts only inside the round as it was recorded, after
// its begin frame and before its end frame (compared unsigned, as the
// player port's lock does, so an unset end never closes the window).
bool BattleProfile::IsInRecordedRound() const
{
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsGameSyncRunning(matching) || !matching.IsRollingBack()) return true;
    const auto frame = static_cast<std::uint32_t>(matching.GetSyncFrameCount());
    return static_cast<std::uint32_t>(m_RoundBeginFrame) < frame && frame < static_cast<std::uint32_t>(m_RoundEndFrame);
}

void BattleProfile::CountDownRoundTime(bool extraFrame)
{
    // The scene advance lock holds the battle (a watched match waiting for
    // its data, the training menu): the clock stands with the fighters, or a
    // watcher's round would run out of time before the players' did.
    const GamePause& pause = GamePause::GetInstance();
    if (pause.m_FlgWeakPauseReply || pause.m_FlgTrainingPause) return;
    if (!m_FlgRoundTimeCountDown || m_FlgRoundTimeInfinite || m_RoundTimeCount <= 0) return;
    if ((CheatSwitches::GetInstance().m_Flags1 & CheatSwitches::kStopRoundTime) != 0) return;
    // A synchronised battle's clock stops at the knock-out, in the players'
    // battles as in a watcher's and a replay's, so all show the same time.
    if (IsSynchronisedBattle() && IsAnyFighterDead()) return;
    if (!IsInRecordedRound()) return;

    const std::int32_t before = GetRoundTime();
    m_RoundTimeCount = std::max(m_RoundTimeCount - m_RoundTimeStep, 0);
    const std::int32_t after = GetRoundTime();
    if (after == before) return;
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    // A catch-up pass shows the time only while a replay shows it.
    if (extraFrame && !environment.HasScene(kReplayInfoSceneName)) return;
    GFX_dispatcherHook::Broadcast(kAdvanceTimeEvent, nullptr, 0);
    if (after < kCountSoundBelow) environment.PostSound(kTimeCountSound);
}

void BattleProfile::StepWatchGameRecord(bool extraFrame)
{
    if (!m_FlgWatchGameInputRecord) {
        m_watchgame_FrameCount = 0;
        m_WatchGameFrame = 0;
        return;
    }
    OnlineMatching& matching = GetOnlineMatching();
    if (!extraFrame) {
        if (!IsGameSyncRunning(matching) || IsOnlineSyncWaitFrame(matching)) return;
    } else if (m_WatchGameFrame != static_cast<std::int32_t>(m_watchgame_FrameCount)) {
        // Frames the watchers already have from the first simulation.
        const std::int32_t surplus = m_WatchGameFrame - static_cast<std::int32_t>(m_watchgame_FrameCount);
        if (surplus > 0) {
            matching.DoPopWatchGameFrames(0, surplus);
            matching.DoPopWatchGameFrames(1, surplus);
        }
    }
    ++m_watchgame_FrameCount;
    m_WatchGameFrame = static_cast<std::int32_t>(m_watchgame_FrameCount);
    for (int side = 0; side < kSideCount; ++side) {
        matching.DoPushWatchGameFrames(side, m_PlayerState[side].game_operation.m_ThisFrameOp);
    }
}

} // namespace application
