#include "app/battle/BattleEnvironment.h"

#include "app/battle/BattleAudienceDispatcher.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/scene/DrawMethodFactory.h"

namespace application {

namespace {

// The plain textured sprite method of the scene configuration, which the
// common hit effects draw with until the fighters' own draw methods exist.
constexpr const char* kPlainSpriteDrawMethod = "anim_sprite";

// The camera, the background colour effects and the audience list answer
// for themselves. The other parts are not in the program yet: every side is
// in its first state of round 1 with no online frames, no round time and no
// score, no team members, no training scene runs, and scores, teams and
// draws have nobody to go to. The fighters' frame steps are the port's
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
    void CountSkillStatistic(SkillStatistic) override {}

    void RebuildTeam(int, int, int) override {}
    int GetTeamMembersLeft(int) override { return 0; }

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

    // Effects draw with the plain sprite method; there are no palettes yet,
    // so bodies show their images' own colours.
    DrawMethodPtr SelectEffectDrawMethod(AnimObj&, int, int, int) override
    {
        return DrawMethodFactory::GetInstance().Find(kPlainSpriteDrawMethod, 0);
    }
    halde::platform::TexturePtr GetPaletteTexture(int, int, bool) override { return {}; }
    halde::platform::TexturePtr BuildCustomizePalette(int, const CustomColorValues&) override { return {}; }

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
