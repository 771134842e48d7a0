#pragma once

// What the movies' library `game` shares among its members for the saved
// progress, the online records and the leaderboards: texts of wide values,
// the past-ten record and the completion rate.

#include <cstdint>

#include "app/script/LuaLibraryRegistration.h"

namespace application::gfx_game_detail {

// Values that a `float` cannot hold exactly go to the movies as decimal
// texts.
int PushText(lua_State* state, const char* text);
int PushSignedText(lua_State* state, std::int32_t value);       // "%d"
int PushUnsignedText(lua_State* state, std::uint32_t value);    // "%u"
int PushLongText(lua_State* state, std::int64_t value);         // "%lld"

// Result n (0 to 9, two bits each, the latest lowest) of a past-ten record;
// 0 for any other n.
std::uint32_t PastTenResult(std::uint32_t record, std::int32_t n) noexcept;

// The percentage of counted battles played to the end, in single
// precision: (completed + 10) / (counted + 10), held to 0..1, times 100,
// truncated; noneValue when nothing was counted.
std::int32_t BattleCompleteRate(std::uint32_t counted, std::uint32_t completed, std::int32_t noneValue) noexcept;

// The level (1 to 99) that the menus show for a point total.
std::int32_t ShownLevel(std::int64_t points) noexcept;

// The high and low halves of a record's 64-bit pair.
inline std::uint32_t HighHalf(std::uint64_t pair) noexcept { return static_cast<std::uint32_t>(pair >> 32); }
inline std::uint32_t LowHalf(std::uint64_t pair) noexcept { return static_cast<std::uint32_t>(pair); }

void AppendProgressMembers(LuaLibraryEntries& entries);
void AppendProfileMembers(LuaLibraryEntries& entries);
void AppendRoomMembers(LuaLibraryEntries& entries);
void AppendRankingMembers(LuaLibraryEntries& entries);

} // namespace application::gfx_game_detail
