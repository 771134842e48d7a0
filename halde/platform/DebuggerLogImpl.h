#pragma once

#include "halde/HdDebuggerLog.h"

namespace halde::platform {

// The debugger output of this platform: standard error, UTF-8.
class DebuggerLogImpl final : public HdDebuggerLog {
public:
    void Write(std::string_view utf8Text) override;
};

} // namespace halde::platform
