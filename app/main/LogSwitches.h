#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace application {

// Which categories of the debug log reach standard error, from the
// environment variable TARN_LOG: a comma-separated list of category names
// ("random", "error", "trace", "memory", "debug", "input", "storage",
// "display") or "all". Without it an ordinary start shows the default
// category (what the program says to its user) and script errors; the table
// traces, seeds, memory figures, the bookkeeping's debug text, the players'
// action words, the storage's failure lines and the display's details stay
// quiet until asked for.
inline constexpr char kLogSwitchesVariable[] = "TARN_LOG";

struct LogSwitches {
    std::uint32_t m_Mask = 0;
    // The first name that is no category, when there is one.
    std::optional<std::string> m_UnknownName;
};

// The mask a TARN_LOG value asks for (null or empty: the ordinary one). The
// default category is always on: the lines a user can act on.
LogSwitches ParseLogSwitches(const char* value);

// Sets the debug log's mask from TARN_LOG; an unknown name is named in one
// line and ignored.
void ApplyLogSwitches();

} // namespace application
