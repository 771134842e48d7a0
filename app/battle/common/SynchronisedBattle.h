#pragma once

namespace application {

// Whether the running battle is one whose round-ending facts must come out
// alike wherever it is simulated: an online game while its synchroniser
// runs, the replay of a recorded one (replays are recorded only online) and
// a watched one. In such a battle a knock-out and the clock's end take effect
// kSyncSettledFrames battle frames after their cause, so the players, the
// watchers and every later replay end each round at the same frame.
bool IsSynchronisedBattle();

} // namespace application
