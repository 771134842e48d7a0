#pragma once

#include "app/script/GameScripterEnvironment.h"

namespace application {

// The script host's neighbours in the program: the scene manager, input,
// pause, battle camera and colour manager, the AI factory, the components
// that read their tables from the main state, and the main state's native
// libraries in the program's order (MainLuaLibraries.h).
GameScripterEnvironment& GetSystemScripterEnvironment();

} // namespace application
