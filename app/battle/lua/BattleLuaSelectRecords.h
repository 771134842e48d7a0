#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The Battle functions that keep the select screens' script state in the
// battle profile's select records, so that a rollback of the select scene
// can give it back: the per-side team organiser and the count-down. Part of
// the teams family.
void AppendBattleSelectRecordFunctions(LuaLibraryEntries& entries);

} // namespace application
