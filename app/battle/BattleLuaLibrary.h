#pragma once

namespace application {

class LuaState;

// The Lua library Battle. For now it holds what the demo's battle needs to
// give both sides their devices: SetPlayerInputOperation(side, slot) makes
// the side's controller read the Input of a coin-indicator user slot (a
// negative slot: the Input the input root gives that port). The side's
// reader in the battle profile, and the rest of the library, come with the
// battle's match functions. The library table is popped.
void RegisterBattleLuaLibrary(LuaState& state);

} // namespace application
