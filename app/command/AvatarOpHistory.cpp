#include "app/command/AvatarOpHistory.h"

#include <algorithm>

#include "app/command/CommandInputWord.h"

namespace application {

void AvatarOpHistory::Clear() noexcept
{
    m_RingBuffer.fill(0);
    m_RingBegin = 0;
}

int AvatarOpHistory::CountChanges(int n) const noexcept
{
    if (n <= 1) return 0;
    // Frames from kLength on are all empty, so no change lies beyond frame
    // kLength: a larger n counts the same.
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(n), kLength + 1));
    int changes = 0;
    for (std::uint32_t k = 1; k < end; ++k) {
        const std::uint32_t newer = GetWord(k - 1) & command_input_word::kDirectionMask;
        const std::uint32_t older = GetWord(k) & command_input_word::kDirectionMask;
        if (newer != older) ++changes;
    }
    return changes;
}

} // namespace application
