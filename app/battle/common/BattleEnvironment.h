#pragma once

#include <array>
#include <cstdint>

#include "app/scene/DrawMethod.h"
#include "halde/platform/TextureBase.h"

namespace application {

class AnimObj;

// What the fighters, the player port and the battler node ask of the battle
// parts above them or beside them: the battle camera, the battle profile and
// the team profile, the fighters' frame update, the fighter draw pass, the
// background colour effects and the stage audience. Each operation stands
// for one call of the part that owns it; the system environment, wired with
// the match, makes that call. Tests give the battle a scripted one. Game
// thread only; nothing here may read a clock.
class BattleEnvironment {
public:
    // The battle profile's score counters of a side; the last is the best
    // combo score.
    enum class ScoreKind : int { kBattle, kTotal, kStage, kMaxCombo };
    // Score counters saturate here instead of wrapping.
    static constexpr std::int32_t kMaxScore = 99999999;

    virtual ~BattleEnvironment() = default;

    // --- Battle camera --------------------------------------------------------
    // Puts the camera on a point at once (the fighters' midpoint, the origin).
    virtual void ResetCamera(float x, float y) = 0;
    // The camera's step of an input frame; a paused frame still reports.
    virtual void UpdateCamera(bool paused) = 0;
    // The camera focus x that bounds the fighters to the screen.
    virtual float GetCameraFocusX() = 0;
    // The screen limit holds only while no zoom counts down.
    virtual bool IsCameraZooming() = 0;
    // A point lies outside the camera's view widened by the margin.
    virtual bool IsOutOfCameraView(float x, float y, float margin) = 0;

    // --- Battle profile ---------------------------------------------------------
    // Builds the battle profile (an input hook) unless it exists. The player
    // port is built right after it: the input root calls the newest hook
    // first, so the port's step runs before the round clock.
    virtual void BuildBattleProfile() = 0;
    // A side's game state (1 playing).
    virtual int GetGameState(int side) = 0;
    // The round number, 1 for the first round.
    virtual int GetRound() = 0;
    // The synchroniser frames at which the round began and will end; -1 none.
    virtual std::int32_t GetRoundBeginFrame() = 0;
    virtual std::int32_t GetRoundEndFrame() = 0;
    // Adds to a counter, which stops at kMaxScore.
    virtual void AddScore(int side, ScoreKind kind, std::int32_t value) = 0;
    virtual void SetScore(int side, ScoreKind kind, std::int32_t value) = 0;
    virtual std::int32_t GetScore(int side, ScoreKind kind) = 0;
    // Seconds left in the round (0 when the clock has run out).
    virtual std::int32_t GetRoundTime() = 0;
    virtual void AddOnlineAvatarPoint(int side, std::int64_t points) = 0;
    virtual void IncrementOnlineAvatarActionCount(int side, int index) = 0;
    // The battle statistics that the fighters count (the profile's skill-hit
    // data), in their archived order.
    enum class SkillStatistic : int {
        kSkillHit,
        kExSkillHit,
        kSuperSkillHit,
        kExSuperSkillHit,
        kHyperSkillHit,
        kDriveCancel,
        kSuperCancel,
        kHdCancel,
        kMaxCancel,
    };
    // Adds 1 to a statistic, which stops at kMaxScore.
    virtual void CountSkillStatistic(SkillStatistic which) = 0;
    // The user id of the input the side's game operation reads (its port,
    // or its node's answer for a negative one); -1 without an input.
    virtual int GetPlayerUserId(int side) = 0;

    // --- Team profile -------------------------------------------------------------
    // Rebuilds a side's fighter team around a new first member: disbands
    // it, appends the character with the colour, then two members of a
    // random character not yet in the team (two draws of the scripts'
    // random generator, in that order) with the same colour, and restores
    // its retired members.
    virtual void RebuildTeam(int side, int character, int colour) = 0;
    // The members of a side's team still to fight: member count less the
    // retired ones.
    virtual int GetTeamMembersLeft(int side) = 0;

    // --- Training scene ---------------------------------------------------------------
    // The training scene runs: every training rule of the fighters (the
    // dummy, non-lethal damage, key record and replay, auto-guard, recovery
    // roll, hit options) acts only then.
    virtual bool IsTrainingSceneRunning() = 0;
    // The program's answer, shared with the AI module's per-frame scene
    // test: the scene manager holds a scene "training_scene".
    static bool HasTrainingScene();

    // --- Fighter frame update ----------------------------------------------------------
    // The steps of one side in an input frame, in the port's order:
    // PlayerController::Update, the key-operation step (the watch-game form
    // while spectating, the extra-frame form in a catch-up pass), then
    // PlayerController::PostUpdate.
    virtual void UpdateFighter(int side) = 0;
    virtual void StepFighterOperation(int side, bool watchGame, bool extraFrame) = 0;
    virtual void PostUpdateFighter(int side) = 0;

    // --- Fighter draw pass ----------------------------------------------------------
    // The boss-drawn flag: cleared at the start of each input frame, set once
    // a boss's main pass was drawn.
    virtual void ClearBossDrawn() = 0;
    virtual bool IsBossDrawn() = 0;

    // --- Fighter draw methods and palettes -------------------------------------
    // The values of a custom colour set: one colour choice per part.
    using CustomColorValues = std::array<std::int32_t, 24>;
    // The draw method of one image pass of a common hit effect, chosen by the
    // image's kind in its sprite container; null draws nothing.
    virtual DrawMethodPtr SelectEffectDrawMethod(AnimObj& obj, int drawKind, int imageKind, int textureAttribute) = 0;
    // A character's stock palette of colour 0..9, or its alternative one;
    // null: the body draws without a palette.
    virtual halde::platform::TexturePtr GetPaletteTexture(int character, int colour, bool alternative) = 0;
    // The palette of a custom colour set; null as above.
    virtual halde::platform::TexturePtr BuildCustomizePalette(int character, const CustomColorValues& values) = 0;

    // --- Background colour effects and audience ---------------------------------------
    virtual void ResetBGColor() = 0;
    // Sends an audience event (0 to 7) to every stage audience listener.
    virtual void NotifyAudience(int event) = 0;

    // The program's battle parts.
    static BattleEnvironment& GetSystem();
};

} // namespace application
