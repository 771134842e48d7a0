#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace application {

// The five gauges a fighter carries inside its controller, with their
// members and initial values. Their arithmetic (recovery, damage, spending)
// and the set-up of stages, members and rounds are the gauges' own
// operations and join them there; here are only what setting a character
// and the round-start handicaps need: the full values, the refill, the CC
// add rule and the skill stock carry.

// Health -1 means knocked out; 0 is still alive.
struct PlayerHealth {
    std::int32_t m_health = 1000;
    std::int32_t m_FullHealth = 1000;
};

// The guard gauge (guard crush) and the stun gauge (dizzy).
struct PlayerGuardHardiness {
    std::uint32_t m_RecoveryTimer = 0;
    std::uint32_t m_RecoveryInterval = 60;
    std::uint32_t m_GrindBlockTimer = 0;
    std::uint32_t m_GrindBlockInterval = 0;
    std::int32_t m_FullValue = 100;
    float m_Value = 100.0f;
    float m_RecoverySpeed = 0.5f;
    float m_ComboTotalValue = 0.0f;
    float m_FullValueFilter = 1.0f;
    std::int32_t m_CheatFullValue = 0;

    // The training cheat value when set, else the nominal value filtered.
    float GetEffectiveFullValue() const noexcept
    {
        return m_CheatFullValue != 0 ? static_cast<float>(m_CheatFullValue)
                                     : static_cast<float>(m_FullValue) * m_FullValueFilter;
    }
    std::int32_t GetWholeValue() const noexcept { return static_cast<std::int32_t>(std::floor(m_Value)); }
    void Refill() noexcept
    {
        m_Value = GetEffectiveFullValue();
        m_RecoveryTimer = 0;
        m_GrindBlockTimer = 0;
        m_ComboTotalValue = 0.0f;
    }
};

// Hits taken in the current combo.
struct PlayerComboCount {
    static constexpr std::uint32_t kIdle = 0xFFFFFFFFu; // -1

    std::uint32_t m_VanishCountOnClear = 30;
    std::uint32_t m_Value = 0;
    std::uint32_t m_LastIncrementValue = 0;
    std::uint32_t m_VanishCount = kIdle;

    void Empty() noexcept
    {
        m_Value = 0;
        m_LastIncrementValue = 0;
        m_VanishCount = kIdle;
    }
};

// The drive gauge, spent over time in its consume mode.
struct PlayerCCPower {
    float m_LimitValue = 100.0f;
    float m_NormalizeBaseValue = 100.0f;
    float m_MaxValue = 100.0f;
    float m_Value = 0.0f;
    float m_ConsumeSpeed = 0.0f;
    std::uint32_t m_UpBlockFrameCount = 0;
    bool m_FlgConsumeMode = false;

    // Adds within 0..m_MaxValue; a gain waits while the up-block counts.
    void Add(float amount) noexcept
    {
        if (amount < 0.0f || m_UpBlockFrameCount == 0) m_Value = std::min(m_MaxValue, std::max(0.0f, m_Value + amount));
    }
};

// A 0..100 bar with stocks.
struct PlayerSkillPower {
    float m_Value = 0.0f;
    std::uint32_t m_StockCount = 0;
    std::uint32_t m_MaxStockCount = 0;

    // Adds to the bar and carries every full 100 into a stock while stocks
    // are free; with all stocks full the bar stops at 100. No lower bound.
    void Add(float amount) noexcept
    {
        m_Value += amount;
        while (m_Value > 100.0f) {
            if (m_StockCount >= m_MaxStockCount) {
                m_Value = 100.0f;
                break;
            }
            m_Value -= 100.0f;
            ++m_StockCount;
        }
    }
};

} // namespace application
