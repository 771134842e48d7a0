#include "app/battle/common/BattleEnvironment.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/fighter/FighterDrawMethodSet.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/Input.h"
#include "app/input/InputNode.h"
#include "app/scene/SceneManager.h"

// The battle environment as the program wires it: the match's own parts
// (camera, colours) and the profile and fighters below them. The interface
// lives below all of them, so that the fighters and the port may ask it.

namespace application {

namespace {

// The fighters' statistics go to the battle profile's skill-hit counters,
// which the enumeration lists in their order.
void CountInProfile(BattleEnvironment::SkillStatistic which)
{
    using Statistic = BattleEnvironment::SkillStatistic;
    BattleProfile::BattleSkillHitData& data = BattleProfile::GetInstance().m_BattleSkillHitData;
    std::int32_t* counter = nullptr;
    switch (which) {
    case Statistic::kSkillHit: counter = &data.skill_hit; break;
    case Statistic::kExSkillHit: counter = &data.ex_skill_hit; break;
    case Statistic::kSuperSkillHit: counter = &data.super_skill_hit; break;
    case Statistic::kExSuperSkillHit: counter = &data.ex_super_skill_hit; break;
    case Statistic::kHyperSkillHit: counter = &data.hyper_skill_hit; break;
    case Statistic::kDriveCancel: counter = &data.drive_cancel; break;
    case Statistic::kSuperCancel: counter = &data.super_cancel; break;
    case Statistic::kHdCancel: counter = &data.hd_cancel; break;
    case Statistic::kMaxCancel: counter = &data.max_cancel; break;
    }
    if (counter) BattleProfile::BattleSkillHitData::Increment(*counter);
}

// Every answer comes from the part that owns it: the camera, the battle
// profile and the teams, the scene manager (the training scene), the
// fighters' own frame steps and draw methods, the palettes, the background
// colour effects and the audience list.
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
    void CountSkillStatistic(SkillStatistic which) override { CountInProfile(which); }
    // The port of the input the side's game operation reads, resolved
    // through its node for a negative one; -1 without an input.
    int GetPlayerUserId(int side) override
    {
        const halde::HdRefCountablePtr<Input>& input = State(side).game_operation.m_Input;
        if (!input) return -1;
        int port = input->GetPort();
        if (port < 0 && input->GetOwner()) port = input->GetOwner()->ResolveUserID(input->GetDeviceId(), port);
        return port;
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

    bool IsTrainingSceneRunning() override { return HasTrainingScene(); }

    void UpdateFighter(int side) override { PlayerPort::GetInstance().GetPlayer(side).Update(); }
    void StepFighterOperation(int side, bool watchGame, bool extraFrame) override
    {
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        if (watchGame) {
            if (extraFrame) {
                player.AdvanceOperation_WatchGame();
            } else {
                player.UpdateOperation_WatchGame();
            }
        } else if (extraFrame) {
            player.AdvanceOperation();
        } else {
            player.UpdateOperation();
        }
    }
    void PostUpdateFighter(int side) override { PlayerPort::GetInstance().GetPlayer(side).PostUpdate(); }

    void ClearBossDrawn() override { FighterDrawMethodSet::SetBossDrawn(false); }
    bool IsBossDrawn() override { return FighterDrawMethodSet::IsBossDrawn(); }

    // The effect's entry of the fighters' draw-method set for its image.
    DrawMethodPtr SelectEffectDrawMethod(AnimObj& obj, int drawKind, int imageKind, int) override
    {
        return FighterDrawMethodSet::FindEntryMethod(SelectDrawEntryByImageKind(obj, drawKind, imageKind));
    }
    halde::platform::TexturePtr GetPaletteTexture(int character, int colour, bool alternative) override
    {
        const PlayerClut& store = PlayerClut::GetInstance();
        return alternative ? store.GetAlternativePaletteTexture(character, colour)
                           : store.GetPaletteTexture(character, colour);
    }
    // A negative value reads as a set above 30, which ends the build there.
    halde::platform::TexturePtr BuildCustomizePalette(int character, const CustomColorValues& values) override
    {
        const std::vector<std::uint32_t> sets(values.begin(), values.end());
        return PlayerClut::GetInstance().BuildCustomizePalette(character, sets, -1, 0, 0);
    }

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

bool BattleEnvironment::HasTrainingScene() { return SceneManager::GetInstance().HasScene("training_scene"); }

BattleEnvironment& BattleEnvironment::GetSystem()
{
    static SystemBattleEnvironment environment;
    return environment;
}

} // namespace application
