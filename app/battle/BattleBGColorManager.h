#pragma once

#include <cstdint>

#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"

namespace application {

// The battle background's colour effects as the animation objects start
// them: grey, the two red effects and the black-out. Starting an effect sets
// up its blend; the per-frame blend into the shader parameter, the KO pulse
// and the special finish come with the battle. Game thread only.
class BattleBGColorManager {
public:
    // The step the manager runs every frame.
    enum class UpdateMethod : int { kRelease, kAttack, kSustain };

    static BattleBGColorManager& GetInstance();

    // The colour matrix parameter "battle_bg_colorize"; nothing starts
    // without it.
    void SetShaderParam(SceneShaderMatrixPtr colorize) { m_Colorize = std::move(colorize); }
    const SceneShaderMatrixPtr& GetShaderParam() const noexcept { return m_Colorize; }

    // Each starts its effect for `frames` frames (at least one) from the
    // parameter's current matrix; nothing happens while the special finish
    // holds the background or without the parameter.
    void StartOpt16(std::uint32_t frames);
    void StartOpt65(std::uint32_t frames);
    void StartOpt66(std::uint32_t frames);
    void StartBlackOut(std::uint32_t frames);

    // Back to the state the manager is made with.
    void Reset();

    UpdateMethod m_UpdateMethod = UpdateMethod::kRelease;
    halde::HdMatrix4 m_BeginMat = halde::HdMatrix4::Identity();
    halde::HdMatrix4 m_AttackMat = halde::HdMatrix4::Identity();
    halde::HdMatrix4 m_SustainMat = halde::HdMatrix4::Identity();
    float m_AttackRate = 0.0f;
    float m_DecayRate = 0.0f;
    float m_ReleaseRate = 0.0f;
    float m_SustainLevel = 0.0f;
    std::uint32_t m_FrameCounter = 0;
    bool m_flgRedAttack = false;
    // The hold: while the special finish runs no effect starts.
    bool m_FlgSpecialFinish = false;
    bool m_FlgStartEffect = false;
    // How many effects started since the manager was made or reset.
    int m_StartCount = 0;

private:
    void Start(std::uint32_t frames, const halde::HdMatrix4& attack, const halde::HdMatrix4& sustain, float attackRate);

    SceneShaderMatrixPtr m_Colorize;
};

} // namespace application
