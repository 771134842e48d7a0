/*
 * Builds debug log lines in memory and hands each one over whole. Begin asks the current log
 * whether the category is enabled; a line for a disabled one carries no log and ignores its
 * writes. The text goes out in the line's destructor, between the log's Lock and Unlock. The
 * printf-like functions format their text first and then take the same path.
 */
#include "halde/HdDebuggerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "halde/SmallObject.h"
#include "halde/platform/DebuggerLogImpl.h"

namespace halde {

namespace {

// Not owned. A line keeps the pointer it got in Begin, so an override has to outlive the lines
// begun on it.
std::atomic<HdDebuggerLog*> g_LogOverride{nullptr};

// The usage figure of the previous memory line and how many there were. Kept
// without a lock (the figures are diagnostic only), but atomic because lines
// are begun on any thread.
std::atomic<std::uint32_t> g_LastMemoryUsage{0};
std::atomic<std::uint32_t> g_MemoryLineCount{0};

std::string FormatV(const char* format, va_list args)
{
    // The text is formatted twice, first to measure and then to write. A va_list cannot be used
    // again after vsnprintf, so the measuring pass works on a copy.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Covers an encoding error (negative length) as well as empty text.
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

HdDebuggerLog& HdDebuggerLog::GetInstance()
{
    if (HdDebuggerLog* log = g_LogOverride.load(std::memory_order_acquire)) return *log;
    // Never destroyed: destructors of other static objects may still write
    // lines during exit, after a function-local static would have died.
    static auto* const instance = new platform::DebuggerLogImpl();
    return *instance;
}

HdDebuggerLog* HdDebuggerLog::SetInstanceForTesting(HdDebuggerLog* log)
{
    // Returns the previous override so a test can put it back; null brings the platform log back.
    return g_LogOverride.exchange(log, std::memory_order_acq_rel);
}

DebugLogLine DebugLogLine::Begin(std::uint32_t category)
{
    HdDebuggerLog& log = HdDebuggerLog::GetInstance();
    DebugLogLine line(log.IsEnabled(category) ? &log : nullptr, category);
    if (line.IsEnabled() && (category & kLogCategoryMemory)) {
        const auto usage = static_cast<std::uint32_t>(SmallObjectAllocator::GetUsage());
        line.WriteHexUInt(usage);
        const std::uint32_t previous = g_LastMemoryUsage.exchange(usage, std::memory_order_relaxed);
        // The unsigned difference wraps, so a fall shows as a negative number in two's complement:
        // from 0x200 to 0x180 it prints [ffffff80], which is -128. The first memory line shows its
        // whole usage as the change, as the previous figure starts at 0.
        line.WriteHexInt(static_cast<std::int32_t>(usage - previous));
        g_MemoryLineCount.fetch_add(1, std::memory_order_relaxed);
    }
    return line;
}

DebugLogLine::DebugLogLine(DebugLogLine&& other) noexcept
    : m_Log(other.m_Log), m_Category(other.m_Category), m_Text(std::move(other.m_Text))
{
    // Leaves the moved-from line without a log, so only the new one writes the text.
    other.m_Log = nullptr;
}

DebugLogLine::~DebugLogLine()
{
    if (!m_Log || m_Text.empty()) return;
    if (m_Text.back() != '\n') m_Text.push_back('\n');
    m_Log->Lock();
    m_Log->Write(m_Text);
    m_Log->Unlock();
}

DebugLogLine& DebugLogLine::WriteHexInt(std::int32_t value) { return WriteHexUInt(static_cast<std::uint32_t>(value)); }

DebugLogLine& DebugLogLine::WriteHexUInt(std::uint32_t value)
{
    if (!m_Log) return *this;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%08x]", value);
    m_Text += buffer;
    return *this;
}

DebugLogLine& DebugLogLine::WriteFloat(double value)
{
    if (!m_Log) return *this;
    char buffer[64];
    // The width of 14 lines columns up: 1.5 becomes a bracket, five spaces, +1.500000 and a
    // bracket.
    std::snprintf(buffer, sizeof buffer, "[%+14.6f]", value);
    m_Text += buffer;
    return *this;
}

DebugLogLine& DebugLogLine::Write(std::string_view text)
{
    if (m_Log) m_Text.append(text);
    return *this;
}

void DebugLogPrintf(const char* format, ...)
{
    // Asked before formatting, so a disabled category costs no string work.
    if (!HdDebuggerLog::GetInstance().IsEnabled(kLogCategoryDefault)) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // The temporary line dies at the end of this statement, and that is what writes it.
    DebugLogLine::Begin(kLogCategoryDefault).Write(text);
}

void DebugLogPrintfCategory(const char* format, std::uint32_t category, ...)
{
    if (!HdDebuggerLog::GetInstance().IsEnabled(category)) return;
    va_list args;
    va_start(args, category);
    std::string text = FormatV(format, args);
    va_end(args);
    DebugLogLine::Begin(category).Write(text);
}

} // namespace halde
