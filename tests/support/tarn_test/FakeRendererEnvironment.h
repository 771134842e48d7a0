#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "app/core/RendererEnvironment.h"

namespace tarn_test {

// A clock that moves only when the frame loop sleeps or yields, so that
// pacing is tested without waiting. Sleeps return at once; a yield moves the
// clock by a tenth of a millisecond. The subsystem questions are answered
// from fields a test sets. Safe from several threads.
class FakeRendererEnvironment final : public application::RendererEnvironment {
public:
    std::int64_t GetMilliseconds() override { return m_Microseconds.load() / 1000; }
    std::int64_t GetMicroseconds() override { return m_Microseconds.load(); }
    void Sleep(std::int64_t milliseconds) override
    {
        m_SleptMilliseconds += milliseconds;
        m_Microseconds += milliseconds * 1000;
        std::lock_guard<std::mutex> lock(m_SleepMutex);
        m_Sleeps.push_back(milliseconds);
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

    bool IsWatchGameRunning() override { return m_FlgWatchGame.load(); }
    int TakePendingCatchUpPasses() override { return m_CatchUpPasses.exchange(0); }
    std::uint32_t GetFrameRateMethod() override { return m_FrameRateMethod.load(); }
    bool IsFrameSkipAllowed() override { return m_FlgFrameSkipAllowed.load(); }
    bool AreLoadsPending() override { return m_FlgLoadsPending.load(); }
    void OnMainLoopEnd() override { ++m_MainLoopEndCount; }

    void SetWatchGameRunning(bool running) { m_FlgWatchGame = running; }
    void SetPendingCatchUpPasses(int passes) { m_CatchUpPasses = passes; }
    int GetPendingCatchUpPasses() const { return m_CatchUpPasses.load(); }
    void SetFrameRateMethod(std::uint32_t method) { m_FrameRateMethod = method; }
    void SetFrameSkipAllowed(bool allowed) { m_FlgFrameSkipAllowed = allowed; }
    void SetLoadsPending(bool pending) { m_FlgLoadsPending = pending; }
    int GetMainLoopEndCount() const { return m_MainLoopEndCount.load(); }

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
    // The sleeps since the previous take, in order.
    std::vector<std::int64_t> TakeSleeps()
    {
        std::lock_guard<std::mutex> lock(m_SleepMutex);
        return std::exchange(m_Sleeps, {});
    }
    std::int64_t GetYieldCount() const { return m_YieldCount; }

private:
    std::atomic<std::int64_t> m_Microseconds{1'000'000};
    std::atomic<std::int64_t> m_SleptMilliseconds{0};
    std::atomic<std::int64_t> m_YieldCount{0};
    std::mutex m_SleepMutex;
    std::vector<std::int64_t> m_Sleeps;
    std::atomic<int> m_DesktopWidth{1920};
    std::atomic<int> m_DesktopHeight{1080};
    std::atomic<bool> m_FlgWatchGame{false};
    std::atomic<int> m_CatchUpPasses{0};
    std::atomic<std::uint32_t> m_FrameRateMethod{kFixedFrameRateMethod};
    std::atomic<bool> m_FlgFrameSkipAllowed{false};
    std::atomic<bool> m_FlgLoadsPending{false};
    std::atomic<int> m_MainLoopEndCount{0};
};

} // namespace tarn_test
