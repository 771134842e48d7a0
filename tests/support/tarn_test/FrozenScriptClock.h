#pragma once

#include <chrono>

#include "middleware/lua/ScriptLimits.h"

namespace tarn_test {

// Stops the wall clock of every script state while it lives: a run's start
// and its checks read one instant, so a case that means another limit
// (memory, the instruction budget) meets that limit first on any machine,
// however slow or loaded.
class FrozenScriptClock {
public:
    FrozenScriptClock() noexcept { middleware::lua::ScriptLimits::SetClock(&Read); }
    ~FrozenScriptClock() { middleware::lua::ScriptLimits::SetClock(nullptr); }
    FrozenScriptClock(const FrozenScriptClock&) = delete;
    FrozenScriptClock& operator=(const FrozenScriptClock&) = delete;

private:
    static std::chrono::steady_clock::time_point Read() noexcept { return std::chrono::steady_clock::time_point{}; }
};

} // namespace tarn_test
