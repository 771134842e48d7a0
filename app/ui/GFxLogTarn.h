#pragma once

#include <cstdarg>
#include <string_view>

#include "middleware/uikit/Log.h"

namespace application {

// The UI kit's log (state 4): reportable messages go to the debug log as one
// "> GFx: ..." line each. The kit's general errors and warnings, script
// warnings and four known script errors of the menus are dropped.
class GFxLogTarn final : public middleware::uikit::Log {
public:
    // Messages are formatted into this many bytes; longer ones are cut.
    static constexpr std::size_t kBufferSize = 2048;

    void LogMessageVarg(int kind, const char* format, std::va_list args) override;

    // Whether a formatted message of kind is reported.
    static bool IsReportable(int kind, std::string_view text) noexcept;
};

} // namespace application
