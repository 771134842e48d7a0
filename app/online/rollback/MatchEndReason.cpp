/*
 * Turns the end of a match into a phrase for the player and the log; the frame and the seconds are
 * used only by the reasons whose text names them.
 */
#include "app/online/rollback/MatchEndReason.h"

namespace application {

std::string DescribeMatchEnd(MatchEndReason reason, std::int32_t frame, std::int32_t seconds)
{
    switch (reason) {
    case MatchEndReason::None:
        return "the match has not ended";
    case MatchEndReason::Stopped:
        return "the match ended as both sides agreed";
    case MatchEndReason::Desync:
        return "the game states differed at frame " + std::to_string(frame);
    case MatchEndReason::Failed:
        return "a saved frame could not be restored at frame " + std::to_string(frame);
    case MatchEndReason::PeerSilent:
        return "the opponent was silent for " + std::to_string(seconds) + " s";
    case MatchEndReason::PeerLeft:
        return "the opponent left the room";
    case MatchEndReason::LinkCut:
        return "the connection to the opponent was lost";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "the match ended";
}

} // namespace application
