#pragma once

#include <string>
#include <vector>

namespace application {

// The program: starts the online client, the device, the sound engine and the
// I/O threads, runs the frame loop until the window closes, and shuts down in
// order. Returns the exit code: the window's quit value on a normal end
// (0 when closed), -1 when no device or no sound engine could be started.
// A failed start of the online client ends the process with exit code 1.
int AppMain(const std::vector<std::string>& arguments);

} // namespace application
