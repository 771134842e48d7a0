/*
 * Reads the command line in one pass from left to right into a ProgramSwitches that starts with
 * its defaults. The lobby switch may consume the argument after it, which ParseLobbyId checks; the
 * dash switches each stand alone.
 */
#include "app/main/ProgramSwitches.h"

#include <charconv>

namespace application {

std::optional<std::uint64_t> ParseLobbyId(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // Parsing must stop exactly at the end of the text: "12x" stops at the x and is refused. An
    // unsigned from_chars takes no sign or leading space, and a value above 64 bits comes back as
    // an error.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

ProgramSwitches ParseProgramSwitches(const std::vector<std::string>& arguments)
{
    ProgramSwitches switches;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "+connect_lobby") {
            // The identifier is taken only when it is one; otherwise the next
            // argument is read normally (it may be a switch).
            if (i + 1 < arguments.size()) {
                if (std::optional<std::uint64_t> id = ParseLobbyId(arguments[i + 1])) {
                    switches.m_ConnectLobby = id;
                    // Steps over the identifier so that the loop does not read it again as an
                    // argument.
                    ++i;
                }
            }
            continue;
        }
        // A lone "-" has no second character to look at. "-window" acts like "-w", since the rest
        // of the text is not compared.
        if (argument.size() < 2 || argument[0] != '-') continue;
        switch (argument[1]) {
        case 'a': switches.m_FlgKeepComposition = true; break;
        case 'r': switches.m_FlgSelfPacing = true; break;
        case 'v': switches.m_FlgVideosAllowed = false; break;
        case 'w': switches.m_FlgUseDisplayMode = false; break;
        default: break;
        }
    }
    return switches;
}

} // namespace application
