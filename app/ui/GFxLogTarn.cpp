/*
 * Filters the kit's messages and passes the rest to the debug log. LogMessageVarg formats first,
 * because both the script error filter and the once-per-text check compare the finished text.
 */
#include "app/ui/GFxLogTarn.h"

#include <cstdio>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr std::string_view kDroppedScriptErrors[] = {
    "Error: Static method 'broadcastMessage' is not found.",
    "Error: CallMethod - can't find method broadcastMessage",
    "Error: CallMethod - 'apply' on invalid object.",
    "Error: Invoked method is not a function",
};

} // namespace

bool GFxLogTarn::IsReportable(int kind, std::string_view text) noexcept
{
    if (kind == middleware::uikit::kLogScriptWarning) return false;
    if (kind == middleware::uikit::kLogScriptError) {
        for (std::string_view prefix : kDroppedScriptErrors) {
            // substr clips to the text's length, so a message shorter than the prefix simply does
            // not match.
            if (text.substr(0, prefix.size()) == prefix) return false;
        }
    }
    return true;
}

bool GFxLogTarn::IsFirstReport(std::string_view text)
{
    // Lookup and insertion share one lock, so two threads with the same new text cannot both
    // report it.
    std::lock_guard lock(m_Mutex);
    if (m_Reported.find(text) != m_Reported.end() || m_Reported.size() >= kMaxRemembered) return false;
    m_Reported.emplace(text);
    return true;
}

void GFxLogTarn::LogMessageVarg(int kind, const char* format, std::va_list args)
{
    char text[kBufferSize];
    std::vsnprintf(text, sizeof text, format, args);
    std::string_view line(text);
    if (!IsReportable(kind, line)) return;
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const bool general = kind == middleware::uikit::kLogGeneralError || kind == middleware::uikit::kLogGeneralWarning;
    // Checked after the newlines are stripped: "x" and "x\n" count as one text.
    if (general && !IsFirstReport(line)) return;
    halde::DebugLogPrintf("> GFx: %.*s", static_cast<int>(line.size()), line.data());
}

} // namespace application
