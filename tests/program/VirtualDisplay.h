#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ChildProcess.h"

namespace tarn_program_test {

// A virtual X display (Xvfb) for one test, and the xdotool commands the
// tests send to it.
class VirtualDisplay {
public:
    // Starts the server, its files under `folder`; false when it cannot
    // start here.
    bool Start(const std::filesystem::path& folder);

    // The display's name (":N") for DISPLAY.
    const std::string& GetName() const { return m_Name; }

    // The X identifier of the first window named `title` once one is shown,
    // asked until the timeout or until `program` ends; nullopt when none
    // appeared.
    std::optional<std::string> WaitForWindow(ChildProcess& program, const std::string& title,
                                             std::chrono::milliseconds timeout) const;

    // Runs xdotool with the arguments on this display; false when it failed.
    bool RunXdotool(const std::vector<std::string>& arguments) const;

private:
    ChildProcess m_Server;
    std::string m_Name;
};

} // namespace tarn_program_test
