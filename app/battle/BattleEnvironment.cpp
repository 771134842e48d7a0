#include "app/battle/BattleEnvironment.h"

#include <algorithm>
#include <climits>

#include "app/battle/BattleAudienceDispatcher.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattleProfile.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"

namespace application {

namespace {

// The camera, the background colour effects, the audience list, the battle
// profile and the teams answer for themselves. The other parts are not in
// the program yet: no training scene runs and draws have nobody to go to.
// The fighters' frame steps are the port's controllers' own.
class SystemBattleEnvironment final : public BattleEnvironment {
public:
    void ResetCamera(float x, float y) override { BattleCamera::GetInstance().Reset(x, y, 0.0f); }
    void UpdateCamera(bool paused) override { BattleCamera::GetInstance().Update(paused); }
    float GetCameraFocusX() override { return BattleCamera::GetInstance().m_FighterInsetFocus.GetX(); }
    bool IsCameraZooming() override { return BattleCamera::GetInstance().m_ZoomFrameCountDown != 0; }
    bool IsOutOfCameraView(float x, float y, float margin) override
    {
        return BattleCamera::GetInstance().IsOutOfView(x, y, 0.0f, margin);
    }

    void BuildBattleProfile() override { BattleProfile::GetInstance(); }
    int GetGameState(int side) override { return State(side).game_state; }
    int GetRound() override { return BattleProfile::GetInstance().m_Round; }
    std::int32_t GetRoundBeginFrame() override { return BattleProfile::GetInstance().m_RoundBeginFrame; }
    std::int32_t GetRoundEndFrame() override { return BattleProfile::GetInstance().m_RoundEndFrame; }
    void AddScore(int side, ScoreKind kind, std::int32_t value) override
    {
        std::int32_t& score = Score(side, kind);
        score = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{score} + value, INT32_MIN, kMaxScore));
    }
    void SetScore(int side, ScoreKind kind, std::int32_t value) override { Score(side, kind) = value; }
    std::int32_t GetScore(int side, ScoreKind kind) override { return Score(side, kind); }
    std::int32_t GetRoundTime() override { return BattleProfile::GetInstance().GetRoundTime(); }
    void AddOnlineAvatarPoint(int side, std::int64_t points) override
    {
        BattleProfile::GetInstance().AddOnlineAvatarPoint(side, points);
    }
    void IncrementOnlineAvatarActionCount(int side, int index) override
    {
        BattleProfile::GetInstance().IncrementOnlineAvatarAction(side, index);
    }

    void RebuildTeam(int side, int character, int colour) override
    {
        BattleProfile& profile = BattleProfile::GetInstance();
        profile.TeamDisband(side);
        profile.TeamAppendMember(side, character, colour, false, false);
        // -1 asks for a random character not yet in the team.
        profile.TeamAppendMember(side, -1, colour, false, false);
        profile.TeamAppendMember(side, -1, colour, false, false);
        profile.TeamRestoreRetiredMembers(side);
    }
    int GetTeamMembersLeft(int side) override { return State(side).team.GetActiveMemberCount(); }

    bool IsTrainingSceneRunning() override { return false; }

    void UpdateFighter(int side) override { PlayerPort::GetInstance().GetPlayer(side).Update(); }
    // The watch-game forms replay the watched game's record, which comes
    // with spectating; until then a spectator's fighters take no words.
    void StepFighterOperation(int side, bool watchGame, bool extraFrame) override
    {
        if (watchGame) return;
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        if (extraFrame) {
            player.AdvanceOperation();
        } else {
            player.UpdateOperation();
        }
    }
    void PostUpdateFighter(int side) override { PlayerPort::GetInstance().GetPlayer(side).PostUpdate(); }

    void ClearBossDrawn() override {}
    bool IsBossDrawn() override { return false; }

    void ResetBGColor() override { BattleBGColorManager::GetInstance().ResetEffect(); }
    void NotifyAudience(int event) override { BattleAudienceDispatcher::Notify(event); }

private:
    static BattleProfile::PlayerState& State(int side)
    {
        return BattleProfile::GetInstance().m_PlayerState[side & 1];
    }
    static std::int32_t& Score(int side, ScoreKind kind)
    {
        BattleProfile::PlayerState& state = State(side);
        switch (kind) {
        case ScoreKind::kBattle:
            return state.battle_score;
        case ScoreKind::kTotal:
            return state.total_score;
        case ScoreKind::kStage:
            return state.stage_score;
        case ScoreKind::kMaxCombo:
        default:
            return state.max_combo_score;
        }
    }
};

} // namespace

BattleEnvironment& BattleEnvironment::GetSystem()
{
    static SystemBattleEnvironment environment;
    return environment;
}

} // namespace application
