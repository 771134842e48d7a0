#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tarn_test {

// Waits for a condition that another thread or process makes true, running
// `step` (a pump, an update) between looks; false once `bound` has passed.
// The bound is generous for a loaded machine, never a time the test relies on.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                    const std::function<void()>& step = {})
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (step) step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tarn_test
