#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The pairs of the scripts' `Online` table, in registration order; a name
// registered twice keeps its later function.
LuaLibraryEntries OnlineLibraryEntries();

} // namespace application
