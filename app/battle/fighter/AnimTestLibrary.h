#pragma once

namespace application {

class LuaState;

// The Lua library AnimTest, acting on the player port's controllers:
// SetAvatar(side, character, colour) puts a
// character on a side's controller and rebuilds that side's team around
// it; GetAvatar(side) answers the side's character. Every argument is an
// optional integer (nil reads as 0); sides use their lowest bit. The
// library table is popped.
void RegisterAnimTestLibrary(LuaState& state);

} // namespace application
