#include "app/command/MatchExpression.h"

#include <algorithm>
#include <bit>

#include "app/command/AvatarOpHistory.h"

namespace application::command_table_detail {

namespace {

// Left and right exchange on a fighter facing left: 6 <-> 4, 9 <-> 7, 3 <-> 1.
// Up, down and the screen byte stay.
std::uint32_t MirrorMask(std::uint32_t mask) noexcept
{
    constexpr std::uint32_t kSwapped = 0x01 | 0x10 | 0x02 | 0x08 | 0x20 | 0x80;
    std::uint32_t result = mask & ~kSwapped;
    if (mask & 0x01) result |= 0x10;
    if (mask & 0x10) result |= 0x01;
    if (mask & 0x02) result |= 0x08;
    if (mask & 0x08) result |= 0x02;
    if (mask & 0x20) result |= 0x80;
    if (mask & 0x80) result |= 0x20;
    return result;
}

bool HasAtMostOneBit(std::uint32_t mask) noexcept { return std::popcount(mask) <= 1; }

} // namespace

bool TestInput(const AvatarOpHistory& history, bool mirror, std::uint32_t frame, std::uint32_t mask,
               InputTestKind kind, bool all)
{
    if (mirror) mask = MirrorMask(mask);
    // Every frame from the end of the history on is the same empty word.
    const std::uint32_t b = std::min(frame, CommandPatternConstants::kFrameBeyondHistory);
    const std::uint32_t e0 = history.GetWord(b);
    const std::uint32_t e1 = history.GetWord(b + 1);

    switch (kind) {
    case InputTestKind::kHeld:
        return all ? (e0 & mask) == mask : (e0 & mask) != 0;
    case InputTestKind::kNotHeld:
        return all ? (e0 & mask) == 0 : (e0 & mask) != mask;
    case InputTestKind::kPress: {
        if (!all) return (e1 & mask) == 0 && (e0 & mask) != 0;
        const std::uint32_t n0 = e0 & ~e1;
        if (n0 == 0) return mask == 0;
        if (HasAtMostOneBit(mask)) return (n0 & mask) == mask;
        // Several buttons may come down over three frames, but one of the
        // words must be new at this frame (checked above).
        const std::uint32_t e2 = history.GetWord(b + 2);
        const std::uint32_t e3 = history.GetWord(b + 3);
        const std::uint32_t pressed = n0 | (e1 & ~e2) | (e2 & ~e3);
        return (pressed & mask) == mask;
    }
    case InputTestKind::kReleased: {
        if (!all) return (e1 & mask) != 0 && (e0 & mask) == 0;
        const std::uint32_t r0 = e1 & ~e0;
        if (HasAtMostOneBit(mask)) return (r0 & mask) == mask;
        const std::uint32_t e2 = history.GetWord(b + 2);
        const std::uint32_t e3 = history.GetWord(b + 3);
        const std::uint32_t released = r0 | (e2 & ~e1) | (e3 & ~e2);
        return (released & mask) != 0;
    }
    }
    return false;
}

} // namespace application::command_table_detail
