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

// The winner's arcade score graded 0, 1 or 2 against
// GameParams.Player.congratulations_rank2 and congratulations_rank3 of the
// main state (a value that is no number counts as 0): 0 below rank 2, 2 from
// rank 3 on, else 1. The winner is side 0 when a challenger joined on side
// 1, else side 1.
int GetCongratulationsRank();

// GameConfig.is_location_test of the main state is neither nil nor false.
bool IsLocationTest();

} // namespace application
