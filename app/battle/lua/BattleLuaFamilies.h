#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The function families of the Battle library. Each appends its
// {name, function} pairs; RegisterBattleLuaLibrary calls them in the
// library's order.

// Match, stage and round flow; players and input.
void AppendBattleMatchFunctions(LuaLibraryEntries& entries);
// Teams and character selection.
void AppendBattleTeamFunctions(LuaLibraryEntries& entries);
// Arcade progress, scores and records.
void AppendBattleArcadeFunctions(LuaLibraryEntries& entries);
// Fighter control and battle presentation.
void AppendBattleFighterFunctions(LuaLibraryEntries& entries);
// Training, trial and tutorial.
void AppendBattleTrainingFunctions(LuaLibraryEntries& entries);
// Watch game and debug.
void AppendBattleWatchFunctions(LuaLibraryEntries& entries);

} // namespace application
