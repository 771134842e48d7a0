#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/scene/SceneShaderMatrix.h"

namespace application {

class AnimDelegateBase;
class AnimObj;

// What the animation objects ask of the battle that owns them: the pause
// state, the camera's projection, quakes, zoom and tracking fix, the
// background colour effects, the stage audience, the two fighters of the
// port, and the battle's objects for the list archive. The battle installs
// its environment (BattleAnimEnvironment); where no battle is linked the
// objects see none: no pause, no projection, no fighters, and the effects
// go nowhere. Game thread only.
class AnimEnvironment {
public:
    // The background colour effects an object can start.
    enum class BackgroundEffect { kBlackOut, kGrey, kRedFromRedAndGreen, kFullRed };

    virtual ~AnimEnvironment() = default;

    // The pause state: training pause, weak pause reply, pause reply.
    virtual bool IsTrainingPaused() = 0;
    virtual bool IsWeakPauseReplied() = 0;
    virtual bool IsPauseReplied() = 0;

    // The projection that fighter-layer objects draw with.
    virtual SceneShaderMatrixPtr GetFighterDrawProjection() = 0;
    // Quakes of the view (BattleCamera::QuakeRecord::StartQuake).
    virtual void StartHorizontalQuake(std::int32_t frames, float amplitude, float frequencyOffset,
                                      float decayRate) = 0;
    virtual void StartVerticalQuake(std::int32_t frames, float amplitude, float frequencyOffset, float decayRate) = 0;
    // The camera's tracking-fix frame count, read and written in place.
    virtual std::uint32_t& GetCameraTrackFixFrameCount() = 0;
    virtual void RequestCameraZoom(std::uint32_t bits, std::uint32_t frames, std::int32_t approach, std::int32_t out,
                                   float scale) = 0;
    virtual void StartBackgroundEffect(BackgroundEffect effect, std::uint32_t frames) = 0;
    // Stirs the stage audience as a full camera quake does.
    virtual void NotifyAudienceOfCameraQuake() = 0;

    // The fighter of a side: its body's delegate (null when absent), its x
    // at the start of the frame and its colour variation.
    virtual AnimDelegateBase* GetBodyDelegate(int side) = 0;
    virtual float GetFighterXOnNewFrame(int side) = 0;
    virtual int GetColorVariation(int side) = 0;

    // The battle's object of an identity, or of a bank by name (the flag
    // tells an effect bank); null when there is no battle or no such object.
    virtual AnimObj* FindBattleObjectByUuid(const std::array<std::uint8_t, 16>& uuid) = 0;
    virtual AnimObj* FindBattleObjectByName(const std::string& bankName, bool& isEffectBank) = 0;

    // The installed environment, else the one of no battle.
    static AnimEnvironment& Get();
    // Installs the environment (the caller keeps it alive); null restores
    // the one of no battle.
    static void Install(AnimEnvironment* environment) noexcept;
};

} // namespace application
