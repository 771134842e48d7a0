#pragma once

#include <string>

#include "app/script/LuaLibraryRegistration.h"

namespace application {

class GameScripter;

// The main script library: the global table `TARN` of the main state,
// through which the game scripts reach most of the program.
//
// Its entries, in the order in which they are stored: the functions of
// every family (TarnFamilies.h) with "__newindex"; the host-bound functions,
// closures over the script host; the value fields that scripts write and
// native code reads back. The table is its own metatable and its
// "__newindex" raises "TARNlib __newindex.", so scripts may overwrite every
// entry it holds but can add none.
void TARN_Register(GameScripter& host, LuaState& state);

// On the host's system sound object: the switch "music" to name, then the
// events "bgm_stop" and "bgm_start". Nothing without a host.
void PlayBgm(const std::string& name);

// GameConfig.is_location_test of the main state is neither nil nor false.
bool IsLocationTest();

} // namespace application
