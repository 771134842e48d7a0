#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "halde/HdDebuggerLog.h"

namespace tarn_test {

// Stands in for the debug log while it lives and keeps every line. Lines may
// come from any thread; read m_Lines directly only when no other thread
// writes, otherwise through the locked readers.
class CapturingLog final : public halde::HdDebuggerLog {
public:
    CapturingLog() : m_Previous(SetInstanceForTesting(this)) {}
    ~CapturingLog() override { SetInstanceForTesting(m_Previous); }
    CapturingLog(const CapturingLog&) = delete;
    CapturingLog& operator=(const CapturingLog&) = delete;

    void Write(std::string_view utf8Text) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.emplace_back(utf8Text);
    }

    std::vector<std::string> GetLines() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

    // Every line, one after the other.
    std::string GetText() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string text;
        for (const std::string& line : m_Lines) text += line;
        return text;
    }

    bool Contains(std::string_view fragment) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::any_of(m_Lines.begin(), m_Lines.end(),
                           [fragment](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.clear();
    }

    std::vector<std::string> m_Lines;

private:
    halde::HdDebuggerLog* m_Previous;
    mutable std::mutex m_Mutex;
};

} // namespace tarn_test
