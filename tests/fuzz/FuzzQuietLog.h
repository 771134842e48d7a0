#pragma once

#include <string_view>

#include "halde/HdDebuggerLog.h"

namespace tarn_fuzz {

// The program's log lines are not even formatted while a target runs: a
// fuzzing run would write thousands a second, and a crash report is what
// counts.
inline void QuietLog()
{
    class DroppedLog final : public halde::HdDebuggerLog {
    public:
        DroppedLog() { SetMask(0); }
        void Write(std::string_view) override {}
    };
    // Never destroyed: the program's singletons log from their destructors
    // at exit, after the function's statics would be gone.
    static DroppedLog* const log = new DroppedLog;
    static halde::HdDebuggerLog* const previous = halde::HdDebuggerLog::SetInstanceForTesting(log);
    static_cast<void>(previous);
}

} // namespace tarn_fuzz
