#pragma once

#include <cstdarg>

#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Message kinds of the kit's log.
enum LogMessageKind : int {
    // A movie file that could not be loaded, one line naming the file and
    // the field.
    kLogLoadError = 2,
    kLogGeneralError = 16,
    kLogGeneralWarning = 17,
    // A movie script failed; the movie goes on.
    kLogScriptError = 32,
    kLogScriptWarning = 33,
    // trace() of movie scripts.
    kLogScriptMessage = 34,
    // A view or definition used off the game thread.
    kLogMisuse = 3,
};

// The loader's log (state kind 4). Called from any thread that loads or runs
// movies.
class Log : public State {
public:
    static constexpr int kStateKind = kStateLog;

    Log() noexcept : State(kStateKind) {}

    virtual void LogMessageVarg(int kind, const char* format, std::va_list args) = 0;
    void LogMessage(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

} // namespace middleware::uikit
