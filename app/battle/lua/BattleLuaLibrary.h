#pragma once

#include <cstdint>

struct lua_State;

namespace application {

class LuaState;

// The Lua library Battle: the function families of BattleLuaFamilies.h
// registered as the global table Battle (reused when it exists; a non-table
// global of that name raises "module name conflict"). The library table is
// popped. BattleProfile::RegisterLuaLibrary calls it and then reads the
// round clock's step.
void RegisterBattleLuaLibrary(LuaState& state);

// The round clock's 16.16 step per input frame from the state's
// GameParams.Player.battle_countdown_frame (frames per second of the
// clock; a number or a numeric string, truncated). A missing key, a value
// that is no number or one below 1 cannot give a step: the default step is
// kept and one log line names the setting. The stack is left as it was.
std::int32_t ReadRoundTimeStep(lua_State* state);

} // namespace application
