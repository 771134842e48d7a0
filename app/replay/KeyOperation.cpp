/*
 * Converts recorded inputs between memory and their stored bytes, and turns a frame's word round
 * through MirrorKeyOperationWord when the opponent now stands on the other side than at recording.
 */
#include "app/replay/KeyOperation.h"

namespace application {

namespace {

// Direction bits that change places in a mirrored word, and those that do
// not move (up, down and everything from bit 8 on).
constexpr std::uint32_t kRight = 0x01, kUpRight = 0x02, kUpLeft = 0x08, kLeft = 0x10, kDownLeft = 0x20,
                        kDownRight = 0x80;
constexpr std::uint32_t kMirroredBits = kRight | kUpRight | kUpLeft | kLeft | kDownLeft | kDownRight;

} // namespace

std::uint32_t MirrorKeyOperationWord(std::uint32_t word) noexcept
{
    // The tests below read the untouched word, so a swap cannot undo an earlier one: 0x03 (right
    // and up-right) becomes 0x18 (left and up-left).
    std::uint32_t mirrored = word & ~kMirroredBits;
    if (word & kRight) mirrored |= kLeft;
    if (word & kLeft) mirrored |= kRight;
    if (word & kUpRight) mirrored |= kUpLeft;
    if (word & kUpLeft) mirrored |= kUpRight;
    if (word & kDownLeft) mirrored |= kDownRight;
    if (word & kDownRight) mirrored |= kDownLeft;
    return mirrored;
}

std::uint32_t KeyOperation::GetWordFacing(bool opponentOnLeft) const noexcept
{
    // The stored byte is reduced to true or false first, so a 2 matches true just as a 1 does.
    return (m_OpponentOnLeft != 0) == opponentOnLeft ? m_Operation : MirrorKeyOperationWord(m_Operation);
}

KeyOperation::StoredBytes KeyOperation::ToBytes() const noexcept
{
    return {static_cast<std::uint8_t>(m_Operation),
            static_cast<std::uint8_t>(m_Operation >> 8),
            static_cast<std::uint8_t>(m_Operation >> 16),
            static_cast<std::uint8_t>(m_Operation >> 24),
            m_OpponentOnLeft,
            0,
            0,
            0};
}

KeyOperation KeyOperation::FromBytes(const StoredBytes& bytes) noexcept
{
    // Each byte is widened before its shift; a promoted int could not hold 0x80 shifted by 24.
    const std::uint32_t word = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    return {word, bytes[4]};
}

} // namespace application
