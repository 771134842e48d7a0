#pragma once

#include <cstdint>

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The movies' library `game`: its members for the battle display, the
// select screens, results and continue, notifications, translation, the
// node's control data and sound, handed to every movie node's state
// (GfxNodeGameMembers). Called with the scene node types at start-up.
void RegisterGfxNodeGameLibrary();

namespace gfx_game_detail {

// How the members read their arguments and give their results:
// - "as a number": a number or a numeric string, else 0; truncated toward
//   zero; beyond the 32-bit range 0;
// - strict: the Lua library's "number expected" error for anything else,
//   then truncated the same way;
// - a masked side uses its lowest bit; an exact side must be 0 or 1 and
//   the member answers 0 for any other;
// - numbers are pushed at `float` width; booleans are Lua booleans.
std::int32_t ReadInt(lua_State* state, int index) noexcept;
std::int32_t ReadStrictInt(lua_State* state, int index);
inline int MaskSide(std::int32_t side) noexcept { return side & 1; }
inline bool IsExactSide(std::int32_t side) noexcept { return side == 0 || side == 1; }
// A string, or a number as its text in place; null for anything else.
const char* ReadText(lua_State* state, int index) noexcept;
int PushNumber(lua_State* state, double value);
// The main Lua state (the script host's), null without a host.
LuaState* GameScripterMainState() noexcept;
int PushBoolean(lua_State* state, bool value);

void AppendBattleMembers(LuaLibraryEntries& entries);
void AppendSelectMembers(LuaLibraryEntries& entries);
void AppendResultMembers(LuaLibraryEntries& entries);
void AppendMessageMembers(LuaLibraryEntries& entries);
void AppendSoundMembers(LuaLibraryEntries& entries);

} // namespace gfx_game_detail

} // namespace application
