/*
 * Applies hits, gains and per-frame recovery to a fighter's gauges, clamping as it goes. Damage
 * lowers a hardiness gauge and starts its recovery delay, but a break is handled only by the next
 * Update.
 */
#include "app/battle/fighter/PlayerGauges.h"

#include <algorithm>

namespace application {

void PlayerGuardHardiness::ApplyDamage(float damage) noexcept
{
    if (m_GrindBlockTimer != 0) return;
    m_Value = std::max(0.0f, std::min(GetEffectiveFullValue(), m_Value - damage));
    // The total takes the full damage, even what the clamp cut off: 30 damage on a value of 10
    // adds 30.
    m_ComboTotalValue += damage;
    if (damage > 0.0f) m_RecoveryTimer = m_RecoveryInterval;
}

bool PlayerGuardHardiness::Update(bool recoveryBlocked) noexcept
{
    const std::int32_t before = GetWholeValue();
    if (m_GrindBlockTimer != 0) --m_GrindBlockTimer;
    if (recoveryBlocked && GetWholeValue() != 0) return false;
    if (m_RecoveryTimer != 0) {
        --m_RecoveryTimer;
    } else {
        m_Value = std::max(0.0f, std::min(GetEffectiveFullValue(), m_Value + m_RecoverySpeed));
    }
    // Tested on the floored value after recovery: 0.4 with the timer still running breaks, 0.6
    // plus 0.5 recovery does not.
    if (GetWholeValue() == 0) {
        m_Value = GetEffectiveFullValue();
        m_RecoveryTimer = 0;
        m_GrindBlockTimer = m_GrindBlockInterval;
    }
    return GetWholeValue() != before;
}

void PlayerComboCount::Increment() noexcept
{
    const std::uint32_t count = m_Value + 1;
    if (count > kMaxCount) {
        m_Value = kMaxCount;
        m_LastIncrementValue = kMaxCount;
        m_VanishCount = kIdle;
        return;
    }
    m_Value = count;
    m_LastIncrementValue = count;
    if (count >= 2) m_VanishCount = kIdle;
}

void PlayerCCPower::Add(float amount) noexcept
{
    if (amount >= 0.0f && m_UpBlockFrameCount != 0) return;
    m_Value = std::min(m_MaxValue, std::max(0.0f, m_Value + amount));
}

void PlayerSkillPower::CarryStocks() noexcept
{
    // A bar of exactly 100 is not carried. From 250 with 0 of 3 stocks, the passes leave 150 and
    // 1, then 50 and 2.
    while (m_Value > kBarValue) {
        if (m_StockCount >= m_MaxStockCount) {
            m_Value = kBarValue;
            return;
        }
        const float rest = m_Value - kBarValue;
        // A bar too large for one step to show fills every stock.
        if (rest == m_Value) {
            m_StockCount = m_MaxStockCount;
            m_Value = kBarValue;
            return;
        }
        m_Value = rest;
        ++m_StockCount;
    }
}

} // namespace application
