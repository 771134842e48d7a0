#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "halde/HdArchivePlain.h"

#include "app/battle/profile/TeamProfile.h"
#include "app/input/InputHook.h"
#include "app/input/InputReader.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlinePlayAvatarPoint.h"

namespace application {

// The state of a match apart from the fighters themselves: per side who
// plays and with what input, its team, scores and arcade bonuses; for the
// match the round number, the 16.16 round clock, the arcade stage, the
// special-hit statistics, the select screens' records kept between scenes
// and the frame counters of a watched online game.
//
// An input hook: its step (the sides' readers, the watch-game record, the
// round clock) runs in every input frame after the player port's, which is
// built after it. Built on first use; lives until exit.
//
// Determinism: the clock is whole 16.16 steps, random picks draw MainRandom
// only, and the book-keeping clock is never read here. Game thread only; no
// lock.
class LuaState;

class BattleProfile final : public InputHook {
public:
    static constexpr int kSideCount = 2;
    static constexpr std::int32_t kOneSecond = 65536;
    // 65,536 / 60 frames a second; the battle library sets it from the
    // fighter parameters.
    static constexpr std::int32_t kDefaultRoundTimeStep = kOneSecond / 60;
    // Scores and statistics counters stop here instead of wrapping.
    static constexpr std::int32_t kMaxScore = 99999999;
    static constexpr int kOnlineActionCount = OnlinePlayAvatarPoint::kActionCountSize;

    // A side's state; the script function GameState names them.
    enum GameState : std::int32_t {
        kGameStateReady = 0,
        kGameStatePlaying = 1,
        kGameStateContinue = 2,
        kGameStateGameOver = 3,
        kGameStateNameEntry = 4,
    };

    using GameOperation = InputReader;
    using AvatarPointMap = std::map<TeamProfile::AvatarID, OnlinePlayAvatarPoint>;

    // One side of the match.
    struct PlayerState {
        std::int32_t game_state = kGameStateReady;
        GameOperation game_operation;
        // The character and colour under the side's select-screen cursor.
        std::int32_t ui_current_avatar = 0;
        std::int32_t ui_current_color_variation = 0;
        std::vector<std::int32_t> ui_current_customize_colors;
        std::int32_t stage_score = 0;
        std::int32_t total_score = 0;
        std::int32_t battle_score = 0;
        // Consecutive wins (versus limit, training time).
        std::int32_t win_count = 0;
        TeamProfile team;
        AvatarPointMap online_avatar_point_register;
        // The front member changed: its fighter is rebuilt at the next round.
        bool flg_member_changed = true;
        // Nothing sets it; the training scripts read it.
        bool flg_start_info = false;
        std::int32_t health_bonus = 0;
        std::int32_t time_bonus = 0;
        std::int32_t perfect_bonus = 0;
        std::int32_t chain_bonus = 0;
        std::int32_t max_combo_score = 0;
        std::int32_t single_battle_win_count = 0;
        std::int32_t complete_target_action_count = 0;
        std::int32_t coin_op_button_map = 0;
        std::int32_t remembered_avatar[TeamProfile::kMaxMemberCount] = {0, 0, 0};
        // The opponents the side lost to: ids and colours, in pairs.
        std::vector<std::int32_t> lose_enemy_info1;
        std::vector<std::int32_t> lose_enemy_info2;
        bool flg_order_decided[TeamProfile::kMaxMemberCount] = {false, false, false};

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // Special-hit counters of the current battle; the fighters count the
    // first nine, the online result the last four.
    struct BattleSkillHitData {
        std::int32_t skill_hit = 0;
        std::int32_t ex_skill_hit = 0;
        std::int32_t super_skill_hit = 0;
        std::int32_t ex_super_skill_hit = 0;
        std::int32_t hyper_skill_hit = 0;
        std::int32_t drive_cancel = 0;
        std::int32_t super_cancel = 0;
        std::int32_t hd_cancel = 0;
        std::int32_t max_cancel = 0;
        std::int32_t perfect_win = 0;
        std::int32_t straight_win = 0;
        std::int32_t super_skill_finish = 0;
        std::int32_t zenith_finish = 0;

        // Counters stop at kMaxScore instead of wrapping.
        static void Increment(std::int32_t& counter) noexcept
        {
            if (counter < kMaxScore) ++counter;
        }
        bool operator==(const BattleSkillHitData&) const = default;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // A side's character-select state, which the select script stores and
    // takes back; the native side only keeps it. The script's store sets
    // m_FlgStored; loading a snapshot that holds the record sets
    // m_FlgRestored. Neither flag is archived. The values are the script's
    // numbers, kept and archived as doubles, so that a restored value is the
    // very number the script stored (0.1 comes back 0.1).
    struct CharselSceneTeamOrganizerData {
        bool m_FlgStored = false;
        bool m_FlgRestored = false;
        double pid = 0.0;
        double cursor_x = 0.0;
        double cursor_y = 0.0;
        double cursor_z = 0.0;
        double random_char_iterator = 0.0;
        double random_color_iterator = 0.0;
        double random_team_iterator = 0.0;
        double main_state = 0.0;
        double main_wait_frame = 0.0;
        double main_wait_next = 0.0;
        double registered_team_state = 0.0;
        double registered_team_wait_frame = 0.0;
        double registered_team_wait_next = 0.0;
        double registered_team_dialog_cursor = 0.0;
        double avatar_select_state = 0.0;
        double avatar_select_wait_frame = 0.0;
        double avatar_select_wait_next = 0.0;
        double color_select_state = 0.0;
        double color_select_wait_frame = 0.0;
        double color_select_wait_next = 0.0;
        double color_select_cursor = 0.0;
        bool color_select_flg_alternative_color = false;
        double color_select_ui_time = 0.0;
        double color_select_time_count = 0.0;
        double handicap_select_state = 0.0;
        double handicap_select_wait_frame = 0.0;
        double handicap_select_wait_next = 0.0;
        double handicap_select_cursor = 0.0;

        template <class Archive>
        void save(Archive& archive, unsigned int version) const;
        template <class Archive>
        void load(Archive& archive, unsigned int version);
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);

    private:
        template <class Archive, class Self>
        static void Members(Archive& archive, Self& self);
    };

    // The select screens' count-down, with the same two flags.
    struct ArcadeSelectUITimeCounterData {
        bool m_FlgStored = false;
        bool m_FlgRestored = false;
        double max_time = 0.0;
        double time = 0.0;
        double count = 0.0;

        template <class Archive>
        void save(Archive& archive, unsigned int version) const;
        template <class Archive>
        void load(Archive& archive, unsigned int version);
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // Built on first use, joining the program's input root.
    static BattleProfile& GetInstance();

    // Joins the program's input root.
    BattleProfile();
    // Joins the given input root.
    explicit BattleProfile(InputRoot& root);
    ~BattleProfile() override;
    BattleProfile(const BattleProfile&) = delete;
    BattleProfile& operator=(const BattleProfile&) = delete;

    // Everything back to its state at construction (the input link stays).
    void Reset();

    // Registers the Lua library Battle into the state and takes the round
    // clock's step from GameParams.Player.battle_countdown_frame
    // (BattleLuaLibrary.cpp).
    static void RegisterLuaLibrary(LuaState& state);

    // --- Match, stage and round -----------------------------------------------
    // Starts a match with the Inputs of two user slots.
    void InitializeArcadeGame(int userA, int userB);
    // Prepares both fighters for a stage; the round number is at least 1.
    void InitializeStage(bool aiA, bool aiB, int round);
    // Prepares the next round with the front members.
    void InitializeRound(int seconds);
    // Sets the round clock: training, tutorial and online rooms choose their
    // own length; -1 asks for the owner's BattleRoundTime.
    void ResetRoundTime(int seconds);
    // Starts or stops the clock; online the sync frame is noted. Returns on.
    bool RoundTimeCountDown(bool on);
    // Whole seconds shown; in training 99 down to 0 over the session.
    std::int32_t GetRoundTime() const;
    bool IsRoundTimeOver() const;
    // In a synchronised battle (IsSynchronisedBattle) IsRoundTimeOver
    // answers true only kSyncSettledFrames frame steps after the clock ran
    // out, alike in every simulation on both sides and in replays and
    // watchers. Whether the next frame step makes it answer true.
    bool IsTimeOverDue() const;
    bool IsAnyFighterDead() const;
    bool IsRoundInPlay() const;

    // --- Sides ---------------------------------------------------------------------
    // A state transition with its book-keeping; a side outside 0..1 is
    // ignored.
    void SetGameState(int side, int state);
    // The side reads the Input of a user slot (a negative slot: the input
    // root's answer).
    void SetPlayerInputOperation(int side, int slot);
    // 1..5 from the side's five stage bonuses.
    int GetArcadeClearRank(int side) const;
    int GetWinnerSide() const;
    // The port of the side's Input; -1 without one.
    int GetInputPort(int side) const;

    // --- Online records ----------------------------------------------------------
    void AddOnlineAvatarPoint(int side, std::int64_t amount);
    void IncrementOnlineAvatarAction(int side, int index);
    void UpdateOnlineAvatarFightCount(int side, bool straightWin);
    // Outside a synchronised game: nobody retired. In one, also the order's
    // settled frame reached (GetOrderSettledFrame).
    bool IsOrderConfirmed() const;
    // The sync frame from which an online order counts as confirmed on both
    // sides: kSyncSettledFrames after the last order's frame (or frame 1).
    std::int32_t GetOrderSettledFrame() const;
    void MarkOnlineTeamSelected(int side);
    // {id, colour, alternative} of the side's registered online team;
    // {-1, 0, false} outside.
    OnlineTeamEntry GetRegisteredTeamMember(int side, int index) const;

    // --- Teams -----------------------------------------------------------------------
    // The ids a random pick may choose: the set's ids within 0..37; all 38
    // when none is left.
    void InstallRandomSelectAvatarSet(const std::set<int>& ids);
    // Appends a member; an invalid or repeated id is replaced by a random
    // one. A side above 1 is ignored.
    void TeamAppendMember(int side, int id, int colour, bool undecided, bool alternative);
    // Decides a member's colour against the other team.
    void ApplyMemberColor(int side, int index, int colour, bool alternative);
    void TeamDisband(int side);
    void TeamRestoreRetiredMember(int side, int index);
    void TeamRestoreRetiredMembers(int side);

    // --- Frame step --------------------------------------------------------------------
    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& root) override;

    // --- Snapshots ----------------------------------------------------------------------
    // The battle snapshot: the sides, the round clock (with the frame it ran
    // out in), the special-hit
    // counters and the watch-game frame count; every other member keeps its
    // value across a load.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
    // The select scenes' records "p1_selecter", "p2_selecter" and
    // "timeCounter"; a load sets their restored flags.
    template <class Archive>
    void SerializeSelectRecords(Archive& archive);

    PlayerState m_PlayerState[kSideCount];
    // Ids a random pick may choose, in the order of the last in-place
    // reorder.
    std::vector<std::int32_t> m_RandomSelectAvatarList;
    std::int32_t m_Round = 0;
    // 16.16 seconds.
    std::int32_t m_RoundTimeCount = 0;
    // The frame steps since the clock ran out, up to kSyncSettledFrames; 0
    // while it runs.
    std::int32_t m_RoundTimeOverStepCount = 0;
    std::int32_t m_RoundTimeStart = 0;
    // Taken from the count in every counting input frame.
    std::int32_t m_RoundTimeStep = kDefaultRoundTimeStep;
    // Seconds of a training or tutorial session.
    std::int32_t m_TrainingTimeLimit = 0;
    // The side that joined second.
    std::int32_t m_ChallengerSide = 0;
    std::int32_t m_ArcadeStage = 1;
    std::int32_t m_ArcadeFinalStage = 0;
    bool m_FlgRoundTimeCountDown = false;
    bool m_FlgArcadeStageOver = false;
    std::int32_t m_ArcadeSpecialIntrudeID = 0;
    std::int32_t m_TotalTargetAction = 0;
    // The lowest stage clear rank of the run; 0 none yet.
    std::int32_t m_ArcadeRank = 0;
    bool m_FlgArcadeSpecialKO = true;
    BattleSkillHitData m_BattleSkillHitData;
    std::string m_BattleBgName;
    bool m_FlgRoundTimeInfinite = false;
    // Sync frames at which the clock started and stopped; -1 none.
    std::int32_t m_RoundBeginFrame = -1;
    std::int32_t m_RoundEndFrame = -1;
    CharselSceneTeamOrganizerData m_CharselSceneTeamOrganizer[kSideCount];
    ArcadeSelectUITimeCounterData m_ArcadeSelectUITimeCounter;
    // Sync frame at which both orders were fixed; -1 none.
    std::int32_t m_OrderConfirmedFrame = -1;
    bool m_FlgWatchGameInputRecord = false;
    std::uint32_t m_watchgame_FrameCount = 0;
    std::int32_t m_WatchGameFrame = 0;

private:
    void StepFrame(bool extraFrame);
    void StepWatchGameRecord(bool extraFrame);
    void CountDownRoundTime(bool extraFrame);
    // Whether the clock has run out (and counts down, and is not infinite).
    bool IsRoundTimeAtZero() const;
    void CountTimeOverStep();
    bool IsInRecordedRound() const;
    void BindInput(int side, int slot);
    int GetTrainingHumanSide() const;
    OnlinePlayAvatarPoint& GetFrontAvatarPoint(int side);
    void MarkSelected(int side, int character);
    void ConfirmOrderWhenComplete();
    int PickRandomAvatar(const TeamProfile& team);
    bool IsPlaying(int side) const { return m_PlayerState[side & 1].game_state == kGameStatePlaying; }
};

} // namespace application

HD_ARCHIVE_PLAIN(application::BattleProfile)
HD_ARCHIVE_PLAIN(application::BattleProfile::PlayerState)
HD_ARCHIVE_PLAIN(application::BattleProfile::BattleSkillHitData)
HD_ARCHIVE_PLAIN(application::BattleProfile::CharselSceneTeamOrganizerData)
HD_ARCHIVE_PLAIN(application::BattleProfile::ArcadeSelectUITimeCounterData)
