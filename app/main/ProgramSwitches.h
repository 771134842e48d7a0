#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace application {

// What the command line asks for. Only the second character of a switch
// counts; arguments that are not understood are ignored.
struct ProgramSwitches {
    bool m_FlgKeepComposition = false;  // "-a"
    bool m_FlgSelfPacing = false;       // "-r"
    bool m_FlgVideosAllowed = true;     // "-v" clears it
    bool m_FlgUseDisplayMode = true;    // "-w" clears it: start in a framed window
    // "+connect_lobby" followed by a decimal 64-bit lobby identifier.
    std::optional<std::uint64_t> m_ConnectLobby;
};

// Reads the arguments after the program path.
ProgramSwitches ParseProgramSwitches(const std::vector<std::string>& arguments);

// A decimal 64-bit identifier: digits only, no sign, no overflow.
std::optional<std::uint64_t> ParseLobbyId(const std::string& text);

} // namespace application
