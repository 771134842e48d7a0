#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// Frames a round must have received beyond the play speed before it starts.
constexpr std::uint32_t kRoundStartFrames = 10;

bool IsRoundIndex(int round) { return round >= 0 && round < ReplayRecord::kRoundCount; }

// The round index of a script's round number counted from 1. Any int may
// come from a script: the lowest would overflow the subtraction, and it is
// no round anyway (-1 is outside the rounds as well).
int RoundIndexOf(int roundNumber) { return roundNumber > std::numeric_limits<int>::min() ? roundNumber - 1 : -1; }

// The round has ended and all of it has arrived: nothing to wait for.
bool IsRoundComplete(int confirmed, int last) { return last != 0 && confirmed >= last; }

} // namespace

bool ReplayFile::WatchGamePause(int roundNumber, int playSpeed, std::uint32_t playedFrames)
{
    const bool wasPaused = m_FlgWatchGamePaused;
    const int round = RoundIndexOf(roundNumber);
    const OnlineMatching& matching = GetOnlineMatching();
    bool paused = false;
    if (IsRoundIndex(round) && matching.IsWatchGameStart()) {
        std::lock_guard lock(m_RecordMutex);
        const int confirmed = matching.GetWatchGameConfirmFrame(round);
        const int last = matching.GetWatchGameLastFrame(round);
        if (!m_Record) {
            paused = true;
        } else if (IsRoundComplete(confirmed, last)) {
            if (wasPaused) {
                halde::DebugLogPrintf("WatchGamePause: Play. confirmFrame(%d), lastFrame(%d).", confirmed, last);
            }
        } else if (static_cast<std::uint32_t>(confirmed) - playedFrames <= static_cast<std::uint32_t>(playSpeed) + 1u) {
            // Unsigned, as the counts are: a fighter already past the
            // confirmed frames does not wait.
            paused = true;
            if (!wasPaused) {
                halde::DebugLogPrintf("WatchGamePause: Stop. NextFrame Null. confirmFrame(%d), nowFrame(%d), "
                                      "playSpeed(%d)",
                                      confirmed, static_cast<int>(playedFrames), playSpeed);
            }
        } else if (wasPaused) {
            halde::DebugLogPrintf("WatchGamePause: Play. confirmFrame(%d), nowFrame(%d)", confirmed,
                                  static_cast<int>(playedFrames));
        }
    }
    m_FlgWatchGamePaused = paused;
    return paused;
}

bool ReplayFile::WatchGameNextRoundPlayCheck(int round) const
{
    halde::DebugLogPrintf("WatchGameNextRoundPlayCheck nowRound(%d) : ", round);
    if (!IsRoundIndex(round)) {
        halde::DebugLogPrintf("Play. nowRound(%d) >= Max_Round_Count", round);
        return false;
    }
    const OnlineMatching& matching = GetOnlineMatching();
    if (!matching.IsWatchGameStart()) return false;
    std::lock_guard lock(m_RecordMutex);
    if (!m_Record) return true;
    const std::int32_t saved = m_Record->GetFinalRound();
    const std::int32_t match = matching.GetWatchGameFinalRound() - 1;
    if (match != 0 && match != -1 && static_cast<std::uint32_t>(match) < static_cast<std::uint32_t>(round)) {
        halde::DebugLogPrintf("Play. FinalRound Over. save_finalRound(%d), match_finalRound(%d)", saved, match);
        return false;
    }
    if (static_cast<std::uint32_t>(saved) < static_cast<std::uint32_t>(round)) {
        halde::DebugLogPrintf("Stop. Next Round Null. save_finalRound(%d), match_finalRound(%d)", saved, match);
        return true;
    }
    halde::DebugLogPrintf("Play. save_finalRound(%d), match_finalRound(%d)", saved, match);
    return false;
}

bool ReplayFile::WatchGameNowRoundStartCheck(int roundNumber, int playSpeed) const
{
    const int round = RoundIndexOf(roundNumber);
    halde::DebugLogPrintf("LuaWatchGameNowRoundStartCheck nowRound(%d) : ", round);
    if (!IsRoundIndex(round)) {
        halde::DebugLogPrintf("Play. nowRound(%d) >= Max_Round_Count", round);
        return false;
    }
    const OnlineMatching& matching = GetOnlineMatching();
    if (!matching.IsWatchGameStart()) return false;
    std::lock_guard lock(m_RecordMutex);
    if (!m_Record) return true;
    const int confirmed = matching.GetWatchGameConfirmFrame(round);
    const int last = matching.GetWatchGameLastFrame(round);
    if (IsRoundComplete(confirmed, last)) {
        halde::DebugLogPrintf("Play. confirmFrame(%d), lastFrame(%d).", confirmed, last);
        return false;
    }
    if (static_cast<std::uint32_t>(confirmed) < static_cast<std::uint32_t>(playSpeed) + kRoundStartFrames) {
        halde::DebugLogPrintf("Stop. Frame not enough. confirmFrame(%d)", confirmed);
        return true;
    }
    halde::DebugLogPrintf("Play. confirmFrame(%d)", confirmed);
    return false;
}

void ReplayFile::ReplayAdvanceFrame(std::optional<int> frames) noexcept
{
    // The lowest count would wrap; it asks for no pass either way. Each pass
    // simulates a whole frame inside the next one, so a script's count is
    // held to kMaxCatchUpPasses.
    const int count = frames.value_or(0);
    const int passes = count == std::numeric_limits<int>::min() ? count : count - 1;
    m_PendingCatchUpPasses = std::min(passes, kMaxCatchUpPasses);
}

} // namespace application
