#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The function families of the main script library. Each appends its
// {name, function} pairs in the library's order; TARN_Register calls them
// in the table's order, so families that join later keep that order.

// Host-bound functions: the closure's first upvalue is the script host.
void AppendTarnResourceFunctions(LuaLibraryEntries& entries);
void AppendTarnFadeAndTimeFunctions(LuaLibraryEntries& entries);
void AppendTarnFlowFunctions(LuaLibraryEntries& entries);
void AppendTarnPlatformAnswers(LuaLibraryEntries& entries);
void AppendTarnOwnerSettingFunctions(LuaLibraryEntries& entries);
void AppendTarnSaveDataFunctions(LuaLibraryEntries& entries);
void AppendTarnPlatformServiceFunctions(LuaLibraryEntries& entries);
void AppendTarnUserInputFunctions(LuaLibraryEntries& entries);
void AppendTarnFrontPanelFunctions(LuaLibraryEntries& entries);
void AppendTarnCheatFunctions(LuaLibraryEntries& entries);

// The host-bound ApplyOwnerSetting: pushes the owner settings into the input
// root, the coin indicator and the sound engine.
int ApplyOwnerSetting(LuaStack& stack);

} // namespace application
