#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "halde/platform/DeviceBase.h"

namespace tarn_test {

// A scripted device for tests of code that drives the device's life cycle or
// draws without needing pixels. It records the calls that matter (scene,
// present, clears) and plays a simple device-loss script: after Lose(n) the
// checks answer "lost" n times, then "not reset" until CheckAndReset resets.
// Safe to use from the main and the game thread at once.
class FakeDevice : public halde::platform::DeviceBase {
public:
    FakeDevice() = default;

    // --- Script -----------------------------------------------------------
    // The next PumpMessage returns the quit message with this value.
    void PostQuit(int value);
    // PumpMessage returns the quit message with this value on its pump-th call.
    void QuitAfterPumps(int pumps, int value);
    void Lose(int lostChecks);
    // CheckAndReset and CheckCooperativeLevel fail (the quit message -1 is
    // posted, as a real device does).
    void FailChecks();
    void SignalDeviceArrival() { m_FlgArrival = true; }
    void SignalDeviceRemoval() { m_FlgRemoval = true; }
    void SetModeChangePending(bool pending) { m_FlgModeChangePending = pending; }
    void SetWindowSizeChangePending(bool pending) { m_FlgWindowSizePending = pending; }
    void SetExclusiveFullScreen(bool exclusive) { m_FlgExclusive = exclusive; }

    // --- Records ----------------------------------------------------------
    std::vector<std::string> TakeCalls();
    std::vector<halde::HdClearRecord> GetClears() const;
    int GetPresentCount() const { return m_PresentCount; }
    int GetPumpCount() const { return m_PumpCount; }
    int GetResetCount() const { return m_ResetCount; }
    int GetApplyDisplayChangeCount() const { return m_ApplyCount; }
    int GetReapplyWindowCount() const { return m_ReapplyCount; }

    // --- DeviceBase -------------------------------------------------------
    bool PumpMessage() override;
    int GetExitCode() const override { return m_ExitCode; }
    bool TakeDeviceArrival() override { return m_FlgArrival.exchange(false); }
    bool TakeDeviceRemoval() override { return m_FlgRemoval.exchange(false); }
    int CheckAndReset() override;
    int CheckCooperativeLevel() override;
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override;
    void RequestWindowSize(int, int) override {}
    int GetFrameWidth() const override { return 1280; }
    int GetFrameHeight() const override { return 720; }
    void BeginScene() override { Record("BeginScene"); }
    void EndScene() override { Record("EndScene"); }
    int Present() override;
    void Clear(const halde::HdClearRecord& record) override;
    bool IsModeChangeRequested() const override { return false; }
    void RequestDisplayMode(int) override {}
    void ClearModeChangeRequest() override {}
    int GetRequestedDisplayMode() const override { return 0; }
    void SetPaused(bool paused) override { m_FlgPaused = paused; }
    void SetPauseRequested(bool requested) override { m_FlgPauseRequested = requested; }
    bool IsPaused() const override { return m_FlgPaused; }
    bool IsPauseRequested() const override { return m_FlgPauseRequested; }
    bool IsModeChangePending() const override { return m_FlgModeChangePending; }
    void ApplyDisplayChange() override;
    bool IsWindowSizeChangePending() const override { return m_FlgWindowSizePending; }
    bool IsExclusiveFullScreen() const override { return m_FlgExclusive; }
    int GetBestDisplaySize() const override { return 8; }
    std::uint32_t GetSupportedDisplaySizes() const override { return 0xD0; }
    void ReapplyWindow() override { ++m_ReapplyCount; }

private:
    enum class State { kUsable, kLost, kNotReset, kFailed };

    void Record(std::string call);
    int Check(bool reset);

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<halde::HdClearRecord> m_Clears;
    State m_State = State::kUsable;
    int m_LostChecksLeft = 0;
    std::atomic<bool> m_FlgQuitPosted{false};
    std::atomic<int> m_QuitValue{0};
    std::atomic<int> m_ExitCode{0};
    std::atomic<bool> m_FlgArrival{false};
    std::atomic<bool> m_FlgRemoval{false};
    std::atomic<bool> m_FlgPaused{false};
    std::atomic<bool> m_FlgPauseRequested{false};
    std::atomic<bool> m_FlgModeChangePending{false};
    std::atomic<bool> m_FlgWindowSizePending{false};
    std::atomic<bool> m_FlgExclusive{false};
    std::atomic<int> m_PresentCount{0};
    std::atomic<int> m_PumpCount{0};
    std::atomic<int> m_QuitAfterPumps{-1};
    std::atomic<int> m_ResetCount{0};
    std::atomic<int> m_ApplyCount{0};
    std::atomic<int> m_ReapplyCount{0};
};

} // namespace tarn_test
