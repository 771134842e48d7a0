#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "halde/HdArchivePlain.h"

namespace application {

// The five gauges a fighter carries inside its controller, with their
// members, initial values and the rules by which each changes on its own:
// recovery and damage of the hardiness gauges, the CC gauge's add rule, the
// skill bar's stock carry and the combo count. Everything that needs the
// controller or the battle (combo scaling, health, stage, member and round
// set-up) is the controller's.

// Health -1 means knocked out; 0 is still alive.
struct PlayerHealth {
    std::int32_t m_health = 1000;
    std::int32_t m_FullHealth = 1000;

    // The archive form: "m_health" only; the full value stays as it is.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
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
    // The value against the nominal full value, as the HUD shows it; 0 for
    // a gauge without a full value.
    float GetShare() const noexcept { return m_FullValue > 0 ? m_Value / static_cast<float>(m_FullValue) : 0.0f; }
    void Refill() noexcept
    {
        m_Value = GetEffectiveFullValue();
        m_RecoveryTimer = 0;
        m_GrindBlockTimer = 0;
        m_ComboTotalValue = 0.0f;
    }
    // Damage counts only while the grind-block timer is 0; positive damage
    // restarts the recovery interval.
    void ApplyDamage(float damage) noexcept;
    // Once a frame: the timers count down and the gauge recovers, except
    // that a blocked gauge that is not broken stays as it is. A broken gauge
    // (whole value 0) refills at once and is then immune for the grind-block
    // interval. True when the whole value changed.
    bool Update(bool recoveryBlocked) noexcept;
};

// Hits taken in the current combo.
struct PlayerComboCount {
    static constexpr std::uint32_t kIdle = 0xFFFFFFFFu; // -1
    static constexpr std::uint32_t kMaxCount = 99;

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
    // One more hit, at most 99; from the second hit on (and at the cap) the
    // display stays while the combo lasts.
    void Increment() noexcept;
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

    // Spending always counts; a gain only while the gauge is not blocked.
    // The value stays within 0 and the current ceiling.
    void Add(float amount) noexcept;
    // The value against the full bar; 0 without a positive base.
    float GetShare() const noexcept { return m_NormalizeBaseValue > 0.0f ? m_Value / m_NormalizeBaseValue : 0.0f; }
};

// A 0..100 bar with stocks.
struct PlayerSkillPower {
    static constexpr float kBarValue = 100.0f;

    float m_Value = 0.0f;
    std::uint32_t m_StockCount = 0;
    std::uint32_t m_MaxStockCount = 0;

    // Adds to the bar, then carries whole bars into free stocks; with every
    // stock full the bar stops at 100. Nothing bounds the bar from below.
    void Add(float amount) noexcept
    {
        m_Value += amount;
        CarryStocks();
    }
    void CarryStocks() noexcept;
    // Stocks plus the bar as a fraction, as the HUD and the commands see it.
    float GetDisplayValue() const noexcept { return static_cast<float>(m_StockCount) + m_Value / kBarValue; }
};

} // namespace application

HD_ARCHIVE_PLAIN(application::PlayerHealth)
HD_ARCHIVE_PLAIN(application::PlayerGuardHardiness)
HD_ARCHIVE_PLAIN(application::PlayerComboCount)
HD_ARCHIVE_PLAIN(application::PlayerCCPower)
HD_ARCHIVE_PLAIN(application::PlayerSkillPower)
