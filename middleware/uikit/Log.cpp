/*
 * Packs printf-style arguments into the va_list that a derived log's LogMessageVarg takes.
 */
#include "middleware/uikit/Log.h"

namespace middleware::uikit {

void Log::LogMessage(int kind, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    LogMessageVarg(kind, format, args);
    va_end(args);
}

} // namespace middleware::uikit
