#pragma once

#include <string>

namespace application {

// The display name of a keyboard key code (the numbering stored key bindings
// use). A code with an entry assigns its name to out, which is empty for the
// keys the controls screens do not name; any other code, 0 (unbound)
// included, leaves out as it was.
void GetKeyboardKeyName(int code, std::string& out);

} // namespace application
