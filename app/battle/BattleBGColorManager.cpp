/*
 * Tints the battle picture and fades its front layer through shader parameters handed in by
 * SetShaderParam. A Start method prepares an effect, and each Update then runs one step of the
 * current phase: attack blends in, sustain holds, release blends back. The phase is a member
 * function pointer, and m_Alpha is the effect's weight in all three. Release is also the resting
 * state, where the base matrix shows, either identity or the KO pulse. A special finish blocks new
 * effects until ResetEffect.
 */
#include "app/battle/BattleBGColorManager.h"

#include <algorithm>
#include <cstring>

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/script/GameScripter.h"
#include "app/sound/WwiseGameObject.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr const char* kEffectEndSound = "black_out_off";
constexpr const char* kFinishStopEvent = "eventFnishStop";

// The KO pulse switches its tint every 16 frames.
constexpr std::uint32_t kKOFlashTintBit = 16;
// Not truly endless: it counts down once per update, but ResetEffect or StartVelmoFinish is
// expected to clear it long before it runs out.
constexpr std::uint32_t kKOFlashForever = 0xFFFFFFFFu;

// During the special finish the front layer fades out fast, and back in
// slowly once the finish movie stopped.
constexpr float kFinishFadeOutStep = 0.25f;
constexpr float kFinishFadeInStep = 0.03125f;

// Releasing from full strength takes 32 updates.
constexpr float kReleaseRate = 0.03125f;

halde::HdMatrix4 Rows(const float (&rows)[4][4])
{
    halde::HdMatrix4 matrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix(r, c) = rows[r][c];
    return matrix;
}

// A colour row vector (r, g, b, a) is multiplied by these.
halde::HdMatrix4 Grey()
{
    // Each output channel gets the same weighted sum, using the common 0.299, 0.587, 0.114 luma
    // weights. They add up to 1, so white stays white.
    return Rows({{0.299f, 0.299f, 0.299f, 0.0f},
                 {0.587f, 0.587f, 0.587f, 0.0f},
                 {0.114f, 0.114f, 0.114f, 0.0f},
                 {0.0f, 0.0f, 0.0f, 1.0f}});
}

// Red from the red and green parts and half the blue.
halde::HdMatrix4 Red1()
{
    // For example (0.2, 0.4, 0.6) gives red 0.2 + 0.4 + 0.3 = 0.9, with green and blue 0.
    return Rows({{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}});
}

// Red from every part, alpha added.
halde::HdMatrix4 Red2()
{
    // The 1 in the alpha row adds the pixel's alpha to red, so an opaque pixel reaches full red
    // even if it is black.
    return Rows({{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}});
}

// Colour scaled to zero, alpha kept.
halde::HdMatrix4 Black() { return halde::HdMatrix4::Scaling(0.0f, 0.0f, 0.0f); }

halde::HdMatrix4 ScaledBy(float k, const halde::HdMatrix4& matrix)
{
    // The scaling comes first, so it acts on the incoming colour and leaves the alpha row alone.
    // With k = 0, Red2 still turns alpha into red.
    return halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(k, k, k), matrix);
}

// a x weight + b x (1 - weight), element by element.
halde::HdMatrix4 Blend(const halde::HdMatrix4& a, const halde::HdMatrix4& b, float weight)
{
    return halde::HdMatrix4::Add(halde::HdMatrix4::Scale(a, weight), halde::HdMatrix4::Scale(b, 1.0f - weight));
}

void PostEffectEndSound()
{
    if (const WwiseGameObject* sound = GameScripter::GetSystemSoundObject()) sound->PostEvent(kEffectEndSound);
}

} // namespace

void BattleBGColorManager::VelmoFinishListener::OnEvent(const char* name, std::size_t length, const GFxValue*,
                                                        std::uint32_t)
{
    const std::size_t expected = std::strlen(kFinishStopEvent);
    // The length is compared first so that memcmp never reads past a shorter name. Only a flag is
    // set here; Update reacts to it later.
    if (length == expected && std::memcmp(name, kFinishStopEvent, expected) == 0) m_Manager->m_FlgSpecialFinishStop = true;
}

BattleBGColorManager& BattleBGColorManager::GetInstance()
{
    static BattleBGColorManager instance(Renderer::GetInstance());
    return instance;
}

BattleBGColorManager::BattleBGColorManager(Renderer& renderer)
{
    // Update is called for both hooks, and either one advances the effect by a step.
    JoinRendererList(renderer, Renderer::kHookAfterDraw);
    JoinRendererList(renderer, Renderer::kHookCatchUp);
}

BattleBGColorManager::~BattleBGColorManager() = default;

void BattleBGColorManager::SetShaderParam(SceneShaderMatrixPtr colorize, SceneShaderFloat4Ptr frontColorMul,
                                          SceneShaderFloat4Ptr fgColorMul)
{
    m_Colorize = std::move(colorize);
    m_FrontColorMul = std::move(frontColorMul);
    m_FgColorMul = std::move(fgColorMul);
    // The foreground multiplier is optional. The other two are required, and since Update stops
    // without them the phase methods use them unchecked.
    m_FlgBound = m_Colorize && m_FrontColorMul;
    ResetEffect();
}

void BattleBGColorManager::ResetEffect()
{
    if (!m_Colorize) return;
    // Comes first so that an effect cut short by the reset still sends its end sound.
    EndStartEffect();
    m_UpdateMethod = &BattleBGColorManager::UpdateRelease;
    m_Alpha = 0.0f;
    m_ReleaseRate = 1.0f;
    m_FrameCounter = 0;
    m_KOFlashCounter = 0;
    m_BaseMat = halde::HdMatrix4::Identity();
    m_BeginMat = halde::HdMatrix4::Identity();
    m_Colorize->SetMatrix(halde::HdMatrix4::Identity());
    m_FlgSpecialFinish = false;
    m_FlgSpecialFinishStop = false;
    m_FinishListener.reset();
    m_flgRedAttack = false;
}

void BattleBGColorManager::StartOpt16(std::uint32_t frames)
{
    Start(frames, Grey(), ScaledBy(0.5f, Grey()), 0.125f);
}

void BattleBGColorManager::StartOpt65(std::uint32_t frames)
{
    Start(frames, Red1(), ScaledBy(0.0f, Red1()), 0.125f);
}

void BattleBGColorManager::StartOpt66(std::uint32_t frames)
{
    // Start makes the same test, but it is needed here too: otherwise a refused effect would still
    // set the red attack flag.
    if (m_FlgSpecialFinish || !m_Colorize) return;
    Start(frames, Red2(), ScaledBy(0.0f, Red2()), 1.0f);
    m_flgRedAttack = true;
}

void BattleBGColorManager::StartBlackOut(std::uint32_t frames) { Start(frames, Black(), Black(), 0.0625f); }

void BattleBGColorManager::Start(std::uint32_t frames, const halde::HdMatrix4& attack, const halde::HdMatrix4& sustain,
                                 float attackRate)
{
    if (m_FlgSpecialFinish || !m_Colorize) return;
    halde::DebugLogPrintf("> BattleBGColorManager: start effect: %u frames\n", frames);
    m_FlgStartEffect = true;
    // At least 1, because CountDownEffect decrements before it tests and an unsigned 0 would wrap
    // around. The count covers attack and sustain together: a 30-frame blackout rises for 16
    // updates, holds for 14, then releases over 32 more.
    m_FrameCounter = std::max<std::uint32_t>(frames, 1);
    // The attack blends away from whatever matrix is set now, so an effect can start on top of
    // another. m_Alpha is not reset, and the front layer goes on from its present fade.
    m_BeginMat = m_Colorize->GetMatrix();
    m_AttackMat = attack;
    m_SustainMat = sustain;
    m_AttackRate = attackRate;
    m_DecayRate = 0.0f;
    m_SustainLevel = 1.0f;
    m_ReleaseRate = kReleaseRate;
    m_UpdateMethod = &BattleBGColorManager::UpdateAttack;
}

void BattleBGColorManager::StartLastMemberKOFlash()
{
    if (m_FlgSpecialFinish) return;
    halde::DebugLogPrintf("> BattleBGColorManager: last member KO flash\n");
    m_KOFlashCounter = kKOFlashForever;
}

void BattleBGColorManager::StartVelmoFinish()
{
    halde::DebugLogPrintf("> BattleBGColorManager: special finish\n");
    m_FlgSpecialFinish = true;
    // The old listener is destroyed before its successor is built, so the two never exist side by
    // side.
    m_FinishListener.reset();
    m_FinishListener = std::make_unique<VelmoFinishListener>(*this);
    m_BaseMat = halde::HdMatrix4::Identity();
    m_KOFlashCounter = 0;
    // A running effect is cut to its last frame and goes into release on the next update. A count
    // of 0, meaning none is running, stays 0.
    m_FrameCounter = std::min<std::uint32_t>(m_FrameCounter, 1);
}

void BattleBGColorManager::Update(int code)
{
    if (code != Renderer::kHookAfterDraw && code != Renderer::kHookCatchUp) return;
    if (!m_FlgBound) return;
    const GamePause& pause = GamePause::GetInstance();
    // While paused nothing advances, neither the effect's frames nor the KO counter.
    if (pause.m_FlgPauseReply || pause.m_FlgTrainingPause) return;

    if (m_KOFlashCounter == 0) {
        m_BaseMat = halde::HdMatrix4::Identity();
    } else {
        --m_KOFlashCounter;
        // Plain grey, or grey with green and blue at a quarter.
        m_BaseMat = (m_KOFlashCounter & kKOFlashTintBit)
                        ? halde::HdMatrix4::Multiply(Grey(), halde::HdMatrix4::Scaling(1.0f, 0.25f, 0.25f))
                        : Grey();
    }
    (this->*m_UpdateMethod)();
    // The listener is dropped here and not in OnEvent, where it would be destroyed inside its own
    // callback.
    if (m_FlgSpecialFinishStop) m_FinishListener.reset();
}

void BattleBGColorManager::UpdateAttack()
{
    // Hides the foreground during a red attack. Sustain leaves it untouched, so it stays hidden
    // until release sets its alpha back to 1.
    if (m_flgRedAttack && m_FgColorMul) m_FgColorMul->SetValue({1.0f, 1.0f, 1.0f, 0.0f});
    m_Alpha = std::clamp(m_Alpha + m_AttackRate, 0.0f, 1.0f);
    SetColorize(Blend(m_AttackMat, m_BeginMat, m_Alpha));
    SetFrontAlpha(1.0f - m_Alpha);
    if (m_Alpha >= 1.0f) m_UpdateMethod = &BattleBGColorManager::UpdateSustain;
    // Must come after the switch to sustain, because running out of frames takes priority. With 8
    // frames at rate 0.125, the eighth update reaches 1 and picks sustain, then the count hits 0
    // and release replaces it.
    CountDownEffect();
}

void BattleBGColorManager::UpdateSustain()
{
    // Start sets decay 0 and level 1, so alpha holds at 1 and the blend gives the attack matrix
    // alone. The sustain matrix gains weight only with a level below 1.
    m_Alpha = std::min(1.0f, std::max(m_Alpha - m_DecayRate, m_SustainLevel));
    SetColorize(Blend(m_AttackMat, m_SustainMat, m_Alpha));
    SetFrontAlpha(1.0f - m_Alpha);
    CountDownEffect();
}

void BattleBGColorManager::CountDownEffect()
{
    if (--m_FrameCounter != 0) return;
    // Release fades from the matrix reached so far, which is only partly blended if the attack was
    // cut short.
    m_BeginMat = m_Colorize->GetMatrix();
    m_UpdateMethod = &BattleBGColorManager::UpdateRelease;
    EndStartEffect();
}

void BattleBGColorManager::UpdateRelease()
{
    m_Alpha = std::clamp(m_Alpha - m_ReleaseRate, 0.0f, 1.0f);
    // Once alpha is 0 this yields the base matrix on each update, which is how the KO pulse
    // becomes visible between effects.
    SetColorize(Blend(m_BeginMat, m_BaseMat, m_Alpha));
    if (!m_FlgSpecialFinish) {
        SetFrontAlpha(1.0f - m_Alpha);
    } else {
        const halde::HdVector4 front = m_FrontColorMul->GetValue();
        // Works from the layer's current alpha, not from m_Alpha: from 1 it is gone in 4 updates,
        // and after the stop event it needs 32 to return.
        const float alpha = m_FlgSpecialFinishStop ? std::min(1.0f, front.GetW() + kFinishFadeInStep)
                                                   : std::max(0.0f, front.GetW() - kFinishFadeOutStep);
        m_FrontColorMul->SetValue({front.GetX(), front.GetY(), front.GetZ(), alpha});
    }
    if (m_FgColorMul) m_FgColorMul->SetValue({1.0f, 1.0f, 1.0f, 1.0f});
    m_flgRedAttack = false;
}

// The sound that announces the end of a started effect goes out once.
void BattleBGColorManager::EndStartEffect()
{
    if (m_FlgStartEffect) PostEffectEndSound();
    m_FlgStartEffect = false;
}

void BattleBGColorManager::SetColorize(const halde::HdMatrix4& matrix) { m_Colorize->SetMatrix(matrix); }

void BattleBGColorManager::SetFrontAlpha(float alpha) { m_FrontColorMul->SetValue({1.0f, 1.0f, 1.0f, alpha}); }

// Gives the phase as a number, since a member function pointer has no portable value.
// SetUpdateMethodType turns it back.
BattleBGColorManager::UpdateMethodType BattleBGColorManager::GetUpdateMethodType() const noexcept
{
    if (m_UpdateMethod == &BattleBGColorManager::UpdateAttack) return kAttack;
    if (m_UpdateMethod == &BattleBGColorManager::UpdateSustain) return kSustain;
    return kRelease;
}

void BattleBGColorManager::SetUpdateMethodType(std::int32_t type)
{
    switch (type) {
    case kRelease: m_UpdateMethod = &BattleBGColorManager::UpdateRelease; break;
    // Only the pointer changes. Attack and sustain also need a nonzero m_FrameCounter and matching
    // matrices, which the caller must supply.
    case kAttack: m_UpdateMethod = &BattleBGColorManager::UpdateAttack; break;
    case kSustain: m_UpdateMethod = &BattleBGColorManager::UpdateSustain; break;
    // An unknown number leaves the current phase in place, so the pointer never becomes null here.
    default: break;
    }
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
