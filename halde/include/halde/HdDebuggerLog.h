#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halde/HdRecursiveLock.h"

namespace halde {

// Category bits of debug lines. Lines are written only when their category
// shares a bit with the log's mask.
enum DebugLogCategory : std::uint32_t {
    kLogCategoryRandom = 0x1,
    kLogCategoryMemory = 0x20,
    // Bookkeeping text for whoever debugs a subsystem (team and selection
    // records): not for the player.
    kLogCategoryDebugText = 0x40,
    // The online layers' traces share that bit: the online device writes
    // their errors only while it is enabled.
    kLogCategoryOnline = 0x40,
    kLogCategoryDefault = 0x80000000u,
};

// The program's one debug log. Finished lines go to Write, which the platform
// implementation sends to standard error as UTF-8; standard output is kept for
// the program's own lines.
class HdDebuggerLog : public HdObjectLevelLockable<HdDebuggerLog> {
public:
    static HdDebuggerLog& GetInstance();

    virtual ~HdDebuggerLog() = default;
    virtual void Write(std::string_view utf8Text) = 0;

    std::uint32_t GetMask() const noexcept { return m_Mask; }
    void SetMask(std::uint32_t mask) noexcept { m_Mask = mask; }
    bool IsEnabled(std::uint32_t category) const noexcept { return (m_Mask & category) != 0; }

    // Replaces where lines go (tests capture them); null restores the
    // platform log. Returns the previous log.
    static HdDebuggerLog* SetInstanceForTesting(HdDebuggerLog* log);

protected:
    HdDebuggerLog() = default;

private:
    std::uint32_t m_Mask = 0xFFFFFFFFu;
};

// Collects one line of a category; the line is written when the value ends.
class DebugLogLine {
public:
    static DebugLogLine Begin(std::uint32_t category);

    DebugLogLine(DebugLogLine&& other) noexcept;
    DebugLogLine(const DebugLogLine&) = delete;
    DebugLogLine& operator=(const DebugLogLine&) = delete;
    DebugLogLine& operator=(DebugLogLine&&) = delete;
    ~DebugLogLine();

    bool IsEnabled() const noexcept { return m_Log != nullptr; }

    // "[" + eight lower-case hexadecimal digits + "]".
    DebugLogLine& WriteHexInt(std::int32_t value);
    DebugLogLine& WriteHexUInt(std::uint32_t value);
    // "[" + the value with a sign and six decimals, right-aligned + "]".
    DebugLogLine& WriteFloat(double value);
    DebugLogLine& Write(std::string_view text);

    const std::string& GetText() const noexcept { return m_Text; }

private:
    DebugLogLine(HdDebuggerLog* log, std::uint32_t category) : m_Log(log), m_Category(category) {}

    HdDebuggerLog* m_Log; // null when the category is disabled
    std::uint32_t m_Category;
    std::string m_Text;
};

// printf-style messages; by convention they start with "> Class: method".
void DebugLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLogPrintfCategory(const char* format, std::uint32_t category, ...) __attribute__((format(printf, 1, 3)));

} // namespace halde
