#include "app/battle/BattleEnvironment.h"

namespace application {

namespace {

// None of the parts behind these operations is in the program yet: the
// camera stays on the origin with nothing in view to leave, every side is in
// its first state of round 1 with no online frames, no round time and no score,
// no team members, no training
// scene runs, and scores, teams, draws, colour effects and audience events
// have nobody to go to.
class SystemBattleEnvironment final : public BattleEnvironment {
public:
    void ResetCamera(float, float) override {}
    void UpdateCamera(bool) override {}
    float GetCameraFocusX() override { return 0.0f; }
    bool IsCameraZooming() override { return false; }
    bool IsOutOfCameraView(float, float, float) override { return false; }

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

    void RebuildTeam(int, int, int) override {}
    int GetTeamMembersLeft(int) override { return 0; }

    bool IsTrainingSceneRunning() override { return false; }

    void ClearBossDrawn() override {}
    bool IsBossDrawn() override { return false; }

    void ResetBGColor() override {}
    void NotifyAudience(int) override {}
};

} // namespace

BattleEnvironment& BattleEnvironment::GetSystem()
{
    static SystemBattleEnvironment environment;
    return environment;
}

} // namespace application
