#include "app/battle/BattleEnvironment.h"

#include <vector>

#include "app/battle/BattleAudienceDispatcher.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattleProfile.h"
#include "app/battle/FighterDrawMethodSet.h"
#include "app/battle/PlayerClut.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"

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

// The camera, the background colour effects, the audience list, the
// boss-drawn flag and the palette store answer for themselves. The other
// parts are not in the program yet: every side is in its first state of
// round 1 with no online frames, no round time and no score, no team
// members, no training scene runs, and scores and teams have nobody to go
// to. The fighters' frame steps are the port's
// controllers' own.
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

    void BuildBattleProfile() override {}
    int GetGameState(int) override { return 0; }
    int GetRound() override { return 1; }
    std::int32_t GetRoundBeginFrame() override { return -1; }
    std::int32_t GetRoundEndFrame() override { return -1; }
    void AddScore(int, ScoreKind, std::int32_t) override {}
    void SetScore(int, ScoreKind, std::int32_t) override {}
    std::int32_t GetScore(int, ScoreKind) override { return 0; }
    std::int32_t GetRoundTime() override { return 0; }
    void AddOnlineAvatarPoint(int, std::int64_t) override {}
    void IncrementOnlineAvatarActionCount(int, int) override {}
    void CountSkillStatistic(SkillStatistic which) override { CountInProfile(which); }
    // The sides' game operations come with the battle profile.
    int GetPlayerUserId(int) override { return -1; }

    void RebuildTeam(int, int, int) override {}
    int GetTeamMembersLeft(int) override { return 0; }

    bool IsTrainingSceneRunning() override { return false; }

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
};

} // namespace

BattleEnvironment& BattleEnvironment::GetSystem()
{
    static SystemBattleEnvironment environment;
    return environment;
}

} // namespace application
