#pragma once

#include <cstdarg>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "middleware/uikit/Log.h"

namespace application {

// The UI kit's log (state 4): reportable messages go to the debug log as one
// "> GFx: ..." line each. Script warnings and four known script errors of
// the menus are dropped. The kit's general errors and warnings (an image or
// a font file that cannot be used, a font name found nowhere) are reported
// once per text, so that a movie drawn every frame writes its missing image
// or font once. Called from any thread.
class GFxLogTarn final : public middleware::uikit::Log {
public:
    // Messages are formatted into this many bytes; longer ones are cut.
    static constexpr std::size_t kBufferSize = 2048;
    // The most general messages remembered; later new ones are dropped.
    static constexpr std::size_t kMaxRemembered = 1024;

    void LogMessageVarg(int kind, const char* format, std::va_list args) override;

    // Whether a formatted message of kind is reported.
    static bool IsReportable(int kind, std::string_view text) noexcept;

private:
    // Whether a general message is new (and now remembered).
    bool IsFirstReport(std::string_view text);

    std::mutex m_Mutex;
    std::set<std::string, std::less<>> m_Reported;
};

} // namespace application
