#pragma once

#include <string_view>

namespace application {

// Starts the online client and takes the game language from it. Ends the
// process with exit code 1 when the client cannot be started.
void SteamStartup();

// The game's language index for the client's language name: 0 Japanese,
// 1 English, 2 simplified Chinese, 3 traditional Chinese, 4 French,
// 5 Italian, 6 German, 7 Spanish, 8 Korean. The names are compared exactly
// (case-sensitive); any other name gives 1.
int MapGameLanguage(std::string_view clientLanguage);

} // namespace application
