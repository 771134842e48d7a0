#pragma once

#include <cstdint>
#include <string>

namespace application {

// Why an online match ended, as the player is told and the log says.
enum class MatchEndReason : std::uint8_t {
    None,       // the match runs, or none ran
    Stopped,    // both sides agreed on its end
    Desync,     // the two sides' states of a frame differed
    Failed,     // a side could not go back to a frame it saved
    PeerSilent, // nothing came from the opponent that let a frame run
    PeerLeft,   // the opponent left the room
    LinkCut,    // the connection to the opponent broke
};

// The reason in plain words: "the opponent left the room", "the game states
// differed at frame 600", "the opponent was silent for 15 s". `frame` is the
// frame of a desync or failure, `seconds` the length of a silence.
std::string DescribeMatchEnd(MatchEndReason reason, std::int32_t frame, std::int32_t seconds);

// Whether the match ended otherwise than as both sides agreed.
inline bool IsAbnormalMatchEnd(MatchEndReason reason) noexcept
{
    return reason != MatchEndReason::None && reason != MatchEndReason::Stopped;
}

} // namespace application
