/*
 * Keeps log lines in memory so that a test can search them. Constructing the object makes it the
 * debug log's instance and destroying it puts the previous one back, while one mutex guards the
 * lines.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "halde/HdDebuggerLog.h"

namespace sound_test {

// Captures debug-log lines (from any thread) while it is installed.
class SoundTestLog final : public halde::HdDebuggerLog {
public:
    // Nested captures must be destroyed in reverse order, or an outer one would be reinstated
    // after its end.
    SoundTestLog() { m_Previous = halde::HdDebuggerLog::SetInstanceForTesting(this); }
    ~SoundTestLog() override { halde::HdDebuggerLog::SetInstanceForTesting(m_Previous); }

    void Write(std::string_view text) override
    {
        std::lock_guard lock(m_Mutex);
        m_Lines.emplace_back(text);
    }

    std::vector<std::string> GetLines() const
    {
        // The copy is made under the lock, so the caller can read it while other threads go on
        // logging.
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }

    bool Contains(std::string_view fragment) const
    {
        std::lock_guard lock(m_Mutex);
        for (const std::string& line : m_Lines) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

private:
    halde::HdDebuggerLog* m_Previous = nullptr;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

} // namespace sound_test
