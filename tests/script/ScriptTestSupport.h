#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halde/HdDebuggerLog.h"

namespace tarn_test {

// Stands in for the debug log while it lives and keeps every line.
class CapturingLog final : public halde::HdDebuggerLog {
public:
    CapturingLog() : m_Previous(SetInstanceForTesting(this)) {}
    ~CapturingLog() override { SetInstanceForTesting(m_Previous); }

    void Write(std::string_view utf8Text) override { m_Lines.emplace_back(utf8Text); }

    std::vector<std::string> m_Lines;

private:
    halde::HdDebuggerLog* m_Previous;
};

} // namespace tarn_test
