/*
 * Turns a condition's mode into one of the tests of TestInput, and its mask into an input word for
 * playback. Only the answer at a single frame is found here; MatchSequence walks the windows and
 * counts the presses of hold and rapid steps.
 */
#include "app/command/SimpleMatchExpression.h"

namespace application::command_table_detail {

namespace {

InputTestKind GetTestKind(SimpleMatchExpression::Mode mode) noexcept
{
    switch (mode) {
    case SimpleMatchExpression::kModeReleased:
        return InputTestKind::kReleased;
    case SimpleMatchExpression::kModeNotHeld:
        return InputTestKind::kNotHeld;
    case SimpleMatchExpression::kModeHeld:
    case SimpleMatchExpression::kModeHoldThroughWindow:
        return InputTestKind::kHeld;
    case SimpleMatchExpression::kModePress:
    case SimpleMatchExpression::kModeWeakRapid:
    case SimpleMatchExpression::kModeStrongRapid:
        break;
    }
    return InputTestKind::kPress;
}

} // namespace

bool SimpleMatchExpression::Test(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const
{
    return TestInput(history, mirror, frame, m_Mask, GetTestKind(m_Mode), !m_FlgAny);
}

bool SimpleMatchExpression::TestHeldButtons(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const
{
    if (!IsButtonPress()) return false;
    // Directions merged into the mask are tested along with the buttons.
    return TestInput(history, mirror, frame, m_Mask, InputTestKind::kHeld, !m_FlgAny);
}

std::uint32_t SimpleMatchExpression::GetInputMask() const
{
    if (m_Mode == kModeNotHeld) return 0;
    if (!m_FlgAny) return m_Mask;
    const std::uint32_t buttons = m_Mask & kButtonBits;
    // Keeps the lowest set button: for p or k, 0x30000 & 0xFFFD0000 = 0x10000, so p alone is
    // played. Without buttons it is 0.
    const std::uint32_t lowestButton = buttons & (~buttons + 1);
    // "f" is 0x83 and has diagonal bits, so 0x83 & 0x4455 leaves 0x01, a plain 6.
    const std::uint32_t directions = (m_Mask & kPlaybackDiagonalBits) ? (m_Mask & kStraightBits)
                                                                       : (m_Mask & kWordDirectionBits);
    return lowestButton | directions;
}

} // namespace application::command_table_detail
