#pragma once

#include <string>

namespace application {

// The folder of the program as start-up found it in argument 0: every "\"
// turned into "/", cut after the last "/" (which stays); empty without one.
const std::string& GetProgramFolder();
void SetProgramFolder(const std::string& argument0);

} // namespace application
