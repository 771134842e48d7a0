#pragma once

#include <lua5.1/lua.hpp>

namespace application {

class GameRandom;

// math.random of every state: draws one value from MainRandom before it looks
// at its arguments (so every call, also a failing one, advances the
// generator) and forms r, a float in [0, 1) with 24 random bits. No argument:
// r. One argument m: an integer from 1 to m ("interaval is empty" for m < 1).
// Two arguments l and u: an integer from l to u ("interval is empty" for
// l > u). More arguments push nothing. Always one result.
int LuaMathRandom(lua_State* state);

// The same, drawing from StageRandom: math.random of the stage backgrounds'
// own states. Three or more arguments raise "wrong number of arguments"
// (after the draw).
int LuaStageMathRandom(lua_State* state);

// The stage form drawing from another generator: math.random of states whose
// scripts run outside the simulated frames (the movie nodes draw KitRandom).
int LuaMathRandomFrom(lua_State* state, GameRandom& random);

// math.randomseed: seeds the game's generators with its argument as an
// integer, or, without one or with nil, with the calendar time plus the
// processor time. The seed is logged. No results.
int LuaMathRandomSeed(lua_State* state);

} // namespace application
