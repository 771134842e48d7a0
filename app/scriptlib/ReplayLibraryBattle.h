#pragma once

#include <cstdint>
#include <utility>

namespace application {

// The replay's steps that reach into the battle: while an online match is
// recorded they capture the teams, each round's starting gauges and the
// fighters' key entries into the replay record; while a replay plays or a
// match is watched they restore the teams and gauges from it and feed the
// recorded entries to the fighters. Outside those modes they do nothing.
// Game thread only.

// Prints "[TeamAppendMember] LuaInitReplayRecordAvatar"; captures both
// teams (the record state becomes 2) or rebuilds them from the record.
void InitReplayRecordAvatar();
// Round header of the current round: captured for part 1 while recording
// (final round and record state 3); restored while playing back, part 0
// the team size and the CC and skill gauges, part 1 the health.
void InitReplayRecordRound(int part);
// Round start: each side's entries (played back: those of the round with
// a non-zero word) and key recording on.
std::pair<std::int32_t, std::int32_t> StartReplayRecord();
// Round end: key recording off; while recording, each side's queue is
// copied into the round (9,120 entries at most) and its length answered.
std::pair<std::int32_t, std::int32_t> StopReplayRecord();
// The larger number of frames the two fighters have played in this round.
std::uint32_t GetReplayPlayedFrames();

} // namespace application
