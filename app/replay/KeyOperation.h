#pragma once

#include <cstdint>

namespace application {

// One recorded frame of a side: training recordings, the replay record's key
// area and the watch-game data are made of these. 8 bytes where stored: the
// operation word (uint32), the opponent-on-left byte, 3 bytes of padding that
// are ignored when read.
struct KeyOperation {
    static constexpr int kStoredSize = 8;

    // The frame's operation word (direction byte twice, then the buttons).
    std::uint32_t m_Operation = 0;
    // Whether the opponent stood on the left when the frame was recorded;
    // playback mirrors the word when that differs.
    std::uint8_t m_OpponentOnLeft = 0;

    bool operator==(const KeyOperation&) const = default;
};

} // namespace application
