#pragma once

#include <array>
#include <cstdint>

namespace application {

// The input words a script AI plays back, one a frame, as if they came from
// a pad: a ring of 4096 words with a read and a write index. It holds at most
// 4095 words: it is full when the write index is one behind the read index.
// Game thread only.
struct AiInputQueue {
    static constexpr std::uint32_t kLength = 4096;
    static constexpr std::uint32_t kIndexMask = kLength - 1;

    bool IsEmpty() const noexcept { return (m_ReadIndex & kIndexMask) == (m_WriteIndex & kIndexMask); }
    bool IsFull() const noexcept { return ((m_WriteIndex + 1) & kIndexMask) == (m_ReadIndex & kIndexMask); }

    // Appends at the write index; the caller checks IsFull first.
    void Append(std::uint32_t word) noexcept
    {
        m_Words[m_WriteIndex & kIndexMask] = word;
        m_WriteIndex = (m_WriteIndex + 1) & kIndexMask;
    }

    std::array<std::uint32_t, kLength> m_Words{};
    std::uint32_t m_ReadIndex = 0;
    std::uint32_t m_WriteIndex = 0;
};

} // namespace application
