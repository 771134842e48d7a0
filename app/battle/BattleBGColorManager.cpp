#include "app/battle/BattleBGColorManager.h"

#include <algorithm>

namespace application {

namespace {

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
    return Rows({{0.299f, 0.299f, 0.299f, 0.0f},
                 {0.587f, 0.587f, 0.587f, 0.0f},
                 {0.114f, 0.114f, 0.114f, 0.0f},
                 {0.0f, 0.0f, 0.0f, 1.0f}});
}

halde::HdMatrix4 Red1()
{
    return Rows({{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}});
}

halde::HdMatrix4 Red2()
{
    return Rows({{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}});
}

halde::HdMatrix4 ScaledBy(float k, const halde::HdMatrix4& matrix)
{
    return halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(k, k, k), matrix);
}

} // namespace

BattleBGColorManager& BattleBGColorManager::GetInstance()
{
    static BattleBGColorManager instance;
    return instance;
}

void BattleBGColorManager::StartOpt16(std::uint32_t frames) { Start(frames, Grey(), ScaledBy(0.5f, Grey()), 0.125f); }

void BattleBGColorManager::StartOpt65(std::uint32_t frames) { Start(frames, Red1(), ScaledBy(0.0f, Red1()), 0.125f); }

void BattleBGColorManager::StartOpt66(std::uint32_t frames)
{
    if (m_FlgSpecialFinish || !m_Colorize) return;
    Start(frames, Red2(), ScaledBy(0.0f, Red2()), 1.0f);
    m_flgRedAttack = true;
}

void BattleBGColorManager::StartBlackOut(std::uint32_t frames)
{
    // Black: colour scaled to zero, alpha kept.
    const halde::HdMatrix4 black = halde::HdMatrix4::Scaling(0.0f, 0.0f, 0.0f);
    Start(frames, black, black, 0.0625f);
}

void BattleBGColorManager::Start(std::uint32_t frames, const halde::HdMatrix4& attack, const halde::HdMatrix4& sustain,
                                 float attackRate)
{
    if (m_FlgSpecialFinish || !m_Colorize) return;
    m_FlgStartEffect = true;
    m_FrameCounter = std::max<std::uint32_t>(frames, 1);
    m_BeginMat = m_Colorize->GetMatrix();
    m_AttackMat = attack;
    m_SustainMat = sustain;
    m_AttackRate = attackRate;
    m_DecayRate = 0.0f;
    m_SustainLevel = 1.0f;
    m_ReleaseRate = 0.03125f;
    m_UpdateMethod = UpdateMethod::kAttack;
    ++m_StartCount;
}

void BattleBGColorManager::Reset()
{
    SceneShaderMatrixPtr colorize = std::move(m_Colorize);
    *this = BattleBGColorManager{};
    m_Colorize = std::move(colorize);
}

} // namespace application
