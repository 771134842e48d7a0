/*
 * Drops a line whose level is above the stack's threshold, or whose category is off, before any
 * formatting; the rest is formatted in two passes, measuring first and then writing.
 */
#include "app/online/transport/OskLog.h"

#include "app/online/transport/OskContext.h"

#include "halde/HdDebuggerLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace application {

void oskLogPrintf(const OskContext& context, std::int32_t level, const char* format, ...)
{
    if (level > context.GetLogThreshold()) return;
    if (!halde::HdDebuggerLog::GetInstance().IsEnabled(halde::kLogCategoryOnline)) return;
    va_list args;
    va_start(args, format);
    va_list measure;
    // A va_list can be walked only once, so measuring uses a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text = "> OSK: ";
    // An empty message or a failed measurement leaves just the prefix.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    halde::DebugLogLine::Begin(halde::kLogCategoryOnline).Write(text);
}

} // namespace application
