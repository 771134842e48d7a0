#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "halde/HdArchivePlain.h"

#include "app/anim/AnimController.h"
#include "app/anim/AnimObjHook.h"
#include "app/battle/fighter/AI.h"
#include "app/battle/fighter/PlayerGauges.h"
#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandEventListener.h"
#include "app/command/CommandTable.h"
#include "app/input/Input.h"
#include "app/replay/KeyOperation.h"
#include "app/ui/GFxValue.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"
#include "halde/SmallObject.h"

namespace application {

class BattleEnvironment;
struct CollisionResult;

// One fighter's brain outside its animation object: its character, input,
// input history, command table, gauges and the counters that govern hits,
// throws and recoveries. It drives its body object through a delegate and
// is reached back from the body's hook through a shared HookProxy. There are
// two, owned by the player port and indexed by side. Members are declared in
// the order in which battle snapshots archive the m_ ones. Game thread only,
// except the key-operation queues (guarded by the port's mutex).
class PlayerController : public CommandEventListener {
public:
    // The body hook's reference-counted back pointer. The controller clears
    // it when it makes a new body hook and when it dies, so a hook that
    // outlives its controller finds none.
    struct HookProxy final : public halde::HdRefCountable<HookProxy, int>, public halde::SmallObject {
        PlayerController* m_Controller = nullptr;
    };

    class AvatarHook;
    class MissileHook;
    class MissileController;

    // Where an object held by this fighter is placed (ApplyJoint).
    struct JointParam {
        enum Category : std::uint32_t {
            kPlaceXYZ = 0,      // at the joint in x, y and z
            kPlaceX = 1,        // in x only
            kPlaceY = 2,        // in y only
            kHolder = 3,        // this fighter holds a joint of its own
            kPlaceAtHolder = 4, // at the holder's own joint
            kNone = 5,
        };
        std::uint32_t m_Category = kNone;
        halde::HdVector3 m_Offset{0.0f, 0.0f, 0.0f};

        // The archive form: "category", then "offset".
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    struct DeferredAnimObjEvent {
        std::int32_t m_Event = 0;
        std::uint32_t m_Frames = 0;
    };

    // A trial step: done by any one of its action events, started (first
    // flag false) or landed as a hit (true); the second flag is the hit's
    // 0x800 flag that the 攻撃Ｃ/Ｄ events must match.
    struct TrialStep {
        std::vector<std::int32_t> m_Events;
        bool m_FlgFirst = false;
        bool m_FlgSecond = false;
    };
    // A tutorial step: its action events, counted while the current action's
    // cancel id matches (0 matches any) and the check's flag equals the step's.
    struct TutorialStep {
        std::int32_t m_CancelId = 0;
        std::vector<std::int32_t> m_Events;
        bool m_Flg = false;
    };
    // Trial and tutorial steps a script may address: 0 to 255.
    static constexpr std::int32_t kMaxScriptStep = 255;

    // The character of a controller before one is set.
    static constexpr std::int32_t kCharacterNone = -1;
    // The action a body starts in, when the battle makes it and at every
    // round's start.
    static constexpr int kFirstBodyAction = 1;

    explicit PlayerController(int side);
    ~PlayerController() override;
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    // A command the search recognised: posted to the body unless one of the
    // fighter's tests refuses it.
    void OnCommandEvent(const CommandTable::Entry& entry) override;

    // --- Frame update ------------------------------------------------------
    // Before the key-operation step: counters, gauges and the HUD.
    void Update();
    // The key-operation step of a frame: steps the input source, takes the
    // frame's operation word (the device's, the computer player's, a
    // training recording's, a replay's, or the last word again during a
    // weak pause), records it, pushes it into the input history, idles the
    // body on a frame without a direction, notes an attack in guard range
    // and sets the stun recovery rate. AdvanceOperation is the catch-up
    // form: it reports no keys to the HUD and, in an online match, replaces
    // the entries recorded after a rollback's frame.
    void UpdateOperation();
    void AdvanceOperation();
    // The same steps while an online game is watched: the word comes from
    // the watched game's record, frame by frame as far as it has arrived.
    void UpdateOperation_WatchGame();
    void AdvanceOperation_WatchGame();
    // Posts "AddKeyHistory" (side, the bits of the word that the frame
    // before lacked, never the fifth button), also when none are. The word
    // must already be the newest of the history.
    void AddKeyHistory(std::uint32_t word) const;
    // Refills the key-operation queue from its copy; the index stays.
    void RestoreKeyOperationQueue();
    // After both key-operation steps: knock-out, hit-stop, the command
    // search, guarding, push-back and deferred events.
    void PostUpdate();
    // Health below 0. In a synchronised battle (IsSynchronisedBattle) only
    // once kSyncSettledFrames battle frames have passed with it below 0:
    // every simulation of every frame then answers alike on both sides,
    // whenever the peer's inputs arrived, and a replay or a watcher answers
    // as the players did.
    bool IsDead() const;
    // In a synchronised battle, whether the next battle frame makes IsDead
    // answer true.
    bool IsKnockOutDue() const;
    // Counts a battle frame into m_DeadFrameCount, or clears it while health
    // is not below 0. The port calls it in every frame the battle advances,
    // slow-motion frames without a fighter step included: the window is
    // frames, so inputs the peer may still correct (a slow motion they
    // start) cannot move the knock-out.
    void CountDeadFrame();
    void CheatKill();
    void CheatNearDeath();

    // Sets the character and its colour (the side number when colour < 0),
    // builds its command table, takes its distances, hardiness and style
    // coefficients from the fighter parameters, refills both hardiness
    // gauges and empties the combo.
    void SetAvatar(int character, int colour, bool alternative);
    // --- Gauges -----------------------------------------------------------
    // Damage to health, scaled along the combo unless the limit type is 1:
    // never below the limit rate of the raw damage nor below 4. Non-lethal
    // damage (also with the undead switch, in training and trials) leaves at
    // least 0; nothing is taken while the pair is invincible. comboCount
    // replaces the combo's count in the scaling when both are above 0 and
    // 0 or more. Updates the last and the combo damage and the score board.
    void ApplyScriptDamage(std::int32_t amount, bool nonLethal, bool counted, int limitType, bool chip,
                           std::int32_t comboCount);
    // One hit taken: the combo count (at most 99), the AI mission record,
    // the combo display and the score board.
    void CountComboHit();
    // Fills every stock and the bar; training shows the gauge as kept full.
    void FillSkillPower();
    // The stage set-up of the gauges.
    void InitializeGauge();
    // A new team member enters: its battle order bounds the CC gauge and the
    // skill stocks, its health is full and the round is reset.
    void PrepareNewMember();
    // The round reset: gauges, combo, counters, input source, the body's
    // action, state and times and its hook's timers, body place and the
    // values shown on the HUD.
    void InitializeRound();
    // Between rounds: health by the share of round time left.
    void RecoverHealth();
    // Full health, less the versus handicap.
    void FullRecoverHealth();
    // Training: full health, shown at once.
    void RefillHealth();
    void SetGuardGaugeShare(float percent);
    void SetStunCheatFullValue(std::int32_t value);
    void ResetTrainingGauge();

    // A new body hook; the old one's proxy forgets this controller.
    halde::HdRefCountablePtr<AvatarHook> CreateAvatarHook();
    // A projectile hook for a child object of the body.
    halde::HdRefCountablePtr<MissileHook> CreateMissileHook(AnimObjHook& parent, int category);

    // (attack coefficient, armour coefficient) of the current mode level
    // with the computer boss handicap; the armour one is 1/r capped at 100.
    std::pair<float, float> GetPowerCoefficients() const;
    // n < 0 clears the mode; otherwise raises it one level (up to the last
    // entry of the coefficient table) and starts an n-frame count-down.
    void SetAvatarDependModeLevel(int frames);
    // Places the body for the round start: side 0 left, side 1 right and
    // mirrored; sets its "character" sound switch.
    void OnAvatarAttached();
    // Moves out to the joint point of this fighter's body for an object
    // with the given joint; false (out unchanged) when the category places
    // nothing.
    bool ApplyJoint(halde::HdVector3& out, bool mirrored, const JointParam& joint) const;

    // Broadcasts the event the format maps to in the HUD event-name table;
    // nothing for an unknown format.
    void PostHudEvent(const char* format, const GFxValue* args, std::uint32_t count) const;
    // The message animation of a cancel (kinds 3 to 7 on the own side, any
    // other on the opponent's), straight to the UI receivers.
    void PostCancelEffect(int kind) const;
    // The two debug texts, while the avatar-information switch is on.
    void DrawDebugInfo(BattleEnvironment& environment, std::int32_t lastHitScore) const;

    int GetSide() const noexcept { return m_Side; }
    int GetCharacterId() const noexcept { return m_CharacterId; }
    int GetColorVariation() const noexcept { return m_ColorVariation; }
    void SetColorVariation(int variation) noexcept { m_ColorVariation = variation; }
    const CommandTable& GetCommandTable() const noexcept { return *m_CommandTable; }
    // Replaces the table SetAvatar built (tests, tools).
    void SetCommandTable(halde::HdRefCountablePtr<CommandTable> table) { m_CommandTable = std::move(table); }
    AnimController& GetBodyDelegate() noexcept { return *m_BodyDelegate; }
    const halde::HdRefCountablePtr<HookProxy>& GetHookProxy() const noexcept { return m_HookProxy; }
    std::map<std::string, std::string>& GetHudEventNames() noexcept { return m_HudEventNames; }
    void SetInput(halde::HdRefCountablePtr<Input> input) { m_Input = std::move(input); }
    const halde::HdRefCountablePtr<Input>& GetInput() const noexcept { return m_Input; }
    void SetScriptAI(halde::HdRefCountablePtr<AI> source) { m_ScriptAI = std::move(source); }
    AI* GetScriptAI() const noexcept { return m_ScriptAI.Get(); }

    // The fighter faces left: the opponent stood left of it at the start of
    // the frame; at the same x, or while dashing (category 5), the facing
    // the body had then.
    bool IsOpponentOnLeft() const;
    // --- Hit handling -----------------------------------------------------
    // The body's collision result of the frame as this fighter's reaction:
    // the contact's push, the events it takes (guard stance, counter hits),
    // hit-stop or slow motion, push-back, damage and combo, guard crush and
    // stun, gauge gains, scores, and the mission, trial and audience
    // bookkeeping. Serves the attacker's result and the defender's alike.
    void ApplyCollisionResult(const CollisionResult& result);

    // --- Trials, tutorials and skill-use counts ----------------------------
    // Adds an action event to trial step `step` and sets the step's flags.
    void AddTrialList(std::int32_t event, bool first, std::int32_t step, bool second);
    // An action start (hit false) or a landed hit checked against the next
    // trial step; fromProjectile for a projectile's hit.
    void CheckTrialAction(std::int32_t event, bool hit, bool secondFlag, bool fromProjectile);
    // Restarts the trial (posting "eventRestartTrialEvent") while it is not
    // complete, or always when forced.
    void RestartTrial(bool force);
    // Adds an action event to tutorial step `step` with its cancel id and flag.
    void SetTutorialCommandData(std::int32_t step, std::int32_t event, std::int32_t cancelId, bool flag);
    void CheckTutorialAction(std::int32_t event, bool hit, bool flag);
    // The side is played through the primary controller, so its actions
    // count for the battle statistics.
    bool IsStatisticsCountable() const;
    // The first hit of a special move of the current action, counted by rank.
    void RegisterSkillHit(std::int32_t rank, std::int32_t event);

private:
    halde::HdRefCountablePtr<HookProxy> m_HookProxy;
    std::map<std::string, std::string> m_HudEventNames;
    halde::HdRefCountablePtr<Input> m_Input;
    std::int32_t m_Side;
    halde::HdRefCountablePtr<CommandTable> m_CommandTable;
    halde::HdRefCountablePtr<AI> m_ScriptAI;
    std::int32_t m_CharacterId = kCharacterNone;
    std::int32_t m_ColorVariation = 0;

public:
    float m_DistanceNearAttack;
    float m_DistanceNearAttack_D;

private:
    halde::HdRefCountablePtr<AnimController> m_BodyDelegate;

public:
    halde::HdRefCountablePtr<AvatarOpHistory> m_AvatarOpHistory;
    JointParam m_JointParam;
    PlayerHealth m_health;
    PlayerGuardHardiness m_GuardHardiness;
    PlayerGuardHardiness m_StunHardiness;
    PlayerComboCount m_ComboCount;
    std::uint32_t m_trainingMaxComboCount = 0;
    PlayerCCPower m_CCPower;
    PlayerSkillPower m_SkillPower;
    halde::HdVector3 m_PositionOnNewFrame{0.0f, 0.0f, 0.0f};
    float m_HitbackVelocity = 0.0f;
    std::uint32_t m_HitStopCounter = 0;
    std::uint32_t m_HitStopDelay = 0;
    std::uint32_t m_HitStopFrameCount = 0;
    std::uint32_t m_HitBackWaitCounter = 0;
    std::uint32_t m_LastAttackedJudge = 0;
    std::uint32_t m_LastAttackedAttribute = 0;
    std::uint32_t m_LastAttackedKind = 0;
    std::uint32_t m_DelayCommandTime = 0;
    std::uint32_t m_ThrowInvincible = 0;
    std::uint32_t m_StrongThrowInvincible = 0;
    float m_ShownSkillValue = 0.0f;
    float m_ShownCCShare = 0.0f;
    std::uint32_t m_ComboCountClearPending = 0;
    std::int32_t m_Damage = 0;
    std::int32_t m_ComboDamage = 0;
    std::int32_t m_LastAcceptedCommandRank = 0;
    std::int32_t m_LastAcceptedHitCommandRank = 0;
    std::uint32_t m_LastAcceptedCommandGroup = 0;
    std::int32_t m_LastAcceptedCommandEvent = 0;
    std::uint32_t m_BreakThrowFrameCount_C = 0;
    std::uint32_t m_BreakThrowFrameCount_D = 0;
    float m_CameraFrameEndOver = 0.0f;
    std::uint32_t m_GetAttackHitFrameCount = 0;
    std::uint32_t m_NotLeverGrabFrameCount = 0;
    std::list<DeferredAnimObjEvent> m_DeferredAnimObjEventSet;
    std::uint32_t m_AvatarDependModeLevel = 0;
    std::uint32_t m_AvatarDependModeCountDownTimer = 0;
    std::vector<std::pair<float, float>> m_AvatarDependModePowerCoefTable;
    std::uint32_t m_LastDamagedCommandRank = 0;
    std::uint32_t m_OnlyNormalCommandFrameCount = 0;
    std::string m_EffectiveName;
    std::int32_t m_RivalComboCountBuf = -1;
    std::uint32_t m_HitBackClearTime = 0;
    bool m_FlipOnNewFrame = false;
    bool m_FlgHitbackDelayReflect = false;
    bool m_FlgGuardRangeAttackDetected = false;
    bool m_FlgThrowGrabbedTrack = false;
    bool m_ShownCCMode = false;
    bool m_FlgLastDamageIsBacked = false;
    bool m_FlgAI = false;
    bool m_FlgLastDamageIsGrinded = false;
    bool m_FlgStunRecoveryBlockFrame = false;
    bool m_isAlternativeColor = false;
    bool m_FlgStunFrame = false;
    bool m_FlgMaxSkillPower = false;
    bool m_FlgMaxCCPower = false;
    bool m_FlgMaxGuardGaude = false;
    float m_TrainingSkillGauge = 0.0f;
    float m_TrainingCCGauge = 0.0f;
    bool m_FlgNoStun = false;
    std::deque<KeyOperation> m_KeyOperationQueue;
    std::deque<KeyOperation> m_KeyOperationCopy;
    std::uint32_t m_KeyReplay_nowIndex = 0;
    std::uint32_t m_PausedKeyFrames = 0;
    std::deque<TrialStep> m_TrialList;
    std::int32_t m_TrialEventIndex = 0;
    bool m_IsTrialCheckNewAction = true;
    bool m_IsTrialCheckNewActionEffect = true;
    std::int32_t m_TrialCheckActionEffectEvent = -1;
    bool m_IsTrialResetWait = false;
    bool m_IsTrialLeverGrab = false;
    std::int32_t m_TutorialMissionIndex = 0;
    std::int32_t m_TutorialEventTime = 0;
    std::int32_t m_TutorialCancelId = 0;
    bool m_TutorialFlag1 = false;
    bool m_TutorialFlag2 = false;
    std::int32_t m_TutorialRepeatCount = 0;
    std::deque<TutorialStep> m_TutorialList;
    bool m_IsSkillHitCheckNewAction = true;
    std::int32_t m_VersusHandicapLevel = 0;
    std::int32_t m_SkillHitActionEffectEvent = -1;
    std::int32_t m_FirstDeadFrame = -1;
    // The battle frames with health below 0, up to kSyncSettledFrames; 0
    // while health is not below 0.
    std::uint32_t m_DeadFrameCount = 0;
    std::int32_t m_ShownHealth = 0;
    float m_ShownGuardShare = 0.0f;

private:
    PlayerController& GetOpponent() const;
    AnimObj::WeakProxy& GetBody() const { return *m_BodyDelegate->GetProxy(); }
    // The combo's end: its score to the opponent and the combo emptied; the
    // tutorial restart and the mission count only when it did not end in a
    // knock-out.
    void EndCombo(bool knockedOut);
    // The body in its first action from its start and its hook's timers at
    // 0, whatever the last round ended in; nothing while there is no body.
    void RestartBody();
    bool IsTrainingDummy() const;
    void StepOperation(bool extraFrame);
    void StepOperation_WatchGame(bool extraFrame);
    std::uint32_t TakeOperationWord();
    std::uint32_t GetDeviceWord() const;
    std::uint32_t TakeKeyOperation();
    void RecordKeyOperation(std::uint32_t word);
    void RecordOperation(std::uint32_t word, bool extraFrame);
    bool ReadWatchGameWord(bool extraFrame, std::uint32_t& word);
    bool IsIdleExempt() const;
    bool IsTrialDemoSide() const;
    void UpdateGuardRange();
    void UpdateStunRecoveryRate();
    bool TestCommandCondition(const CommandTable::Entry& entry) const;
    bool PassesDummyLimits(int event) const;
    void UpdateHitback();
    void UpdateShownGauges();
    void UpdateCCPower(bool weakPause);
    void DoGuardAction();
    void RunDeferredEvents();
    // Posts a score-board slot: in its replay form with the side, else on
    // side 1's board only.
    void PostScoreBoard(bool replayForm, int replaySide, int slot, std::int32_t value) const;
    void PostHealthChanged();
    void RecordComboMission() const;
    void ReadCharacterParams(int character);
    void BuildPowerCoefTable(int character);
    bool IsBossHandicapped() const;
    // Steps of ApplyCollisionResult (PlayerControllerHit.cpp).
    bool ApplyHitEvent(const CollisionResult& result, std::int32_t& event);
    void ApplyGuardedDummyHit();
    void ApplyHitFreeze(const CollisionResult& result);
    void ApplyAttackerResult(const CollisionResult& result);
    void ApplyGuardCrush(const CollisionResult& result);
    void ApplyStun(const CollisionResult& result);
    void ApplyHitGaugeGains(const CollisionResult& result, std::int32_t damage);
    void ApplyHitScore(const CollisionResult& result);
    void CountHitMission(const CollisionResult& result);
};

} // namespace application

HD_ARCHIVE_PLAIN(application::PlayerController::JointParam)
