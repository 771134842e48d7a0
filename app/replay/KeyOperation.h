#pragma once

#include <array>
#include <cstdint>

namespace application {

// One recorded frame of a side: training recordings, the replay record's key
// area and the watch-game data are made of these. 8 bytes where stored: the
// operation word (uint32, little-endian), the opponent-on-left byte, 3 bytes
// of padding written as zero and ignored when read.
struct KeyOperation {
    static constexpr int kStoredSize = 8;
    using StoredBytes = std::array<std::uint8_t, kStoredSize>;

    // The frame's operation word (direction byte twice, then the buttons).
    std::uint32_t m_Operation = 0;
    // Whether the opponent stood on the left when the frame was recorded;
    // playback mirrors the word when that differs.
    std::uint8_t m_OpponentOnLeft = 0;

    bool operator==(const KeyOperation&) const = default;

    // The word to play now: mirrored when the opponent stands on the other
    // side than it did when the frame was recorded (any non-zero byte counts
    // as "on the left").
    std::uint32_t GetWordFacing(bool opponentOnLeft) const noexcept;

    StoredBytes ToBytes() const noexcept;
    static KeyOperation FromBytes(const StoredBytes& bytes) noexcept;
};

// The operation word seen from the other side: right and left, up-right and
// up-left, down-left and down-right are exchanged in the direction byte (bits
// 0-7). Up, down, the screen-direction copy in bits 8-15 and the buttons stay.
std::uint32_t MirrorKeyOperationWord(std::uint32_t word) noexcept;

} // namespace application
