#pragma once

#include <cstdint>

#include "app/command/MatchExpression.h"

namespace application::command_table_detail {

// One condition on some bits of the input word.
class SimpleMatchExpression final : public MatchExpression {
public:
    enum Mode : int {
        kModePress = 0,
        kModeHeld = 1,
        kModeHoldThroughWindow = 2,
        kModeReleased = 3,
        kModeNotHeld = 4,
        kModeWeakRapid = 5,
        kModeStrongRapid = 6,
    };

    SimpleMatchExpression(Mode mode, bool any, std::uint32_t mask) noexcept : m_Mode(mode), m_FlgAny(any), m_Mask(mask)
    {
    }

    Mode GetMode() const noexcept { return m_Mode; }
    bool IsAny() const noexcept { return m_FlgAny; }
    std::uint32_t GetMask() const noexcept { return m_Mask; }
    // Joins more bits into the condition (the parser merges conditions of
    // one mode and any flag).
    void AddMask(std::uint32_t mask) noexcept { m_Mask |= mask; }

    bool Test(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const override;
    bool TestHeldButtons(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const override;
    bool IsHoldStep() const override { return m_Mode == kModeHoldThroughWindow; }
    bool IsWeakRapidStep() const override { return m_Mode == kModeWeakRapid; }
    bool IsStrongRapidStep() const override { return m_Mode == kModeStrongRapid; }
    bool IsButtonPress() const override { return m_Mode == kModePress && (m_Mask & kButtonBits) != 0; }
    std::uint32_t GetInputMask() const override;

private:
    Mode m_Mode;
    bool m_FlgAny; // some bit of the mask suffices; otherwise all of them
    std::uint32_t m_Mask;
};

} // namespace application::command_table_detail
