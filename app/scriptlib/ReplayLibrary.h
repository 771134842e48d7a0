#pragma once

namespace application {

class LuaState;

// `Replay`: the replay menu, the online battle scripts, the replay scripts
// and the watch-game scripts drive the replay store through it. A number
// argument counts absent, nil and non-numbers as 0 and is truncated; a flag
// is true unless absent, nil or false. Positions count index entries from 0
// at the front (the newest).
void RegisterReplayLibrary(LuaState& state);

} // namespace application
