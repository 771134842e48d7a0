/*
 * Hands out whichever battle environment is installed, or a built-in fallback with neutral answers
 * while the pointer is null. Callers go through Get, which reads the pointer afresh on each call,
 * so an Install takes effect from the next Get. A reference obtained earlier still names the
 * previous environment.
 */
#include "app/anim/AnimEnvironment.h"

namespace application {

namespace {

// No battle: nothing pauses, nobody is there, effects go nowhere.
class NoBattleEnvironment final : public AnimEnvironment {
public:
    bool IsTrainingPaused() override { return false; }
    bool IsWeakPauseReplied() override { return false; }
    bool IsPauseReplied() override { return false; }
    SceneShaderMatrixPtr GetFighterDrawProjection() override { return {}; }
    void StartHorizontalQuake(std::int32_t, float, float, float) override {}
    void StartVerticalQuake(std::int32_t, float, float, float) override {}
    // Callers receive a reference they may write through, so the fallback needs a real counter; a
    // written value stays, as nothing here counts it down.
    std::uint32_t& GetCameraTrackFixFrameCount() override { return m_TrackFixFrameCount; }
    void RequestCameraZoom(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, float) override {}
    void StartBackgroundEffect(BackgroundEffect, std::uint32_t) override {}
    void NotifyAudienceOfCameraQuake() override {}
    AnimDelegateBase* GetBodyDelegate(int) override { return nullptr; }
    float GetFighterXOnNewFrame(int) override { return 0.0f; }
    int GetColorVariation(int) override { return 0; }
    AnimObj* FindBattleObjectByUuid(const std::array<std::uint8_t, 16>&) override { return nullptr; }
    AnimObj* FindBattleObjectByName(const std::string&, bool&) override { return nullptr; }

private:
    std::uint32_t m_TrackFixFrameCount = 0;
};

constinit AnimEnvironment* g_Installed = nullptr;

} // namespace

AnimEnvironment& AnimEnvironment::Get()
{
    if (g_Installed) return *g_Installed;
    static NoBattleEnvironment none;
    return none;
}

void AnimEnvironment::Install(AnimEnvironment* environment) noexcept { g_Installed = environment; }

} // namespace application
