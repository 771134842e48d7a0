#pragma once

#include <atomic>
#include <cstdint>

#include "app/core/RendererEnvironment.h"

namespace tarn_test {

// A clock that moves only when the frame loop sleeps or yields, so that
// pacing is tested without waiting. Sleeps return at once; a yield moves the
// clock by a tenth of a millisecond. Safe from several threads.
class FakeRendererEnvironment final : public application::RendererEnvironment {
public:
    std::int64_t GetMilliseconds() override { return m_Microseconds.load() / 1000; }
    void Sleep(std::int64_t milliseconds) override
    {
        m_SleptMilliseconds += milliseconds;
        m_Microseconds += milliseconds * 1000;
    }
    void YieldThread() override
    {
        ++m_YieldCount;
        m_Microseconds += 100;
    }
    halde::platform::DesktopSize GetDesktopSize() override
    {
        return {m_DesktopWidth.load(), m_DesktopHeight.load()};
    }

    void Advance(std::int64_t milliseconds) { m_Microseconds += milliseconds * 1000; }
    // Finer steps, for waits that do not last whole milliseconds (a display's
    // refresh).
    void AdvanceMicroseconds(std::int64_t microseconds) { m_Microseconds += microseconds; }
    std::int64_t GetMicroseconds() const { return m_Microseconds.load(); }
    void SetDesktopSize(int width, int height)
    {
        m_DesktopWidth = width;
        m_DesktopHeight = height;
    }
    std::int64_t GetSleptMilliseconds() const { return m_SleptMilliseconds; }
    std::int64_t GetYieldCount() const { return m_YieldCount; }

private:
    std::atomic<std::int64_t> m_Microseconds{1'000'000};
    std::atomic<std::int64_t> m_SleptMilliseconds{0};
    std::atomic<std::int64_t> m_YieldCount{0};
    std::atomic<int> m_DesktopWidth{1920};
    std::atomic<int> m_DesktopHeight{1080};
};

} // namespace tarn_test
