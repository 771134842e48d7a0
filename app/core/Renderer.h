#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/core/FrameSkipEstimator.h"
#include "app/core/FrameUpdater.h"
#include "app/core/PresentPacingCheck.h"
#include "app/core/RendererCallable.h"
#include "app/core/RendererEnvironment.h"
#include "app/core/RendererStopwatch.h"
#include "app/core/RendererTaskQueue.h"
#include "halde/HdBiLinkable.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdThread.h"

namespace application {

struct RendererHookLinkTag;
using RendererHookLink = halde::HdBiLinkable<RendererHookLinkTag>;

// Owner of the game thread. It runs one simulation-and-draw step per frame,
// paces frames to 60 per second, skips presenting frames when the machine is
// too slow, runs extra simulation passes on request, and calls its fourteen
// hook lists at the phases of the frame and of the device's life. On the main
// thread it pumps the window's messages and coordinates device loss, reset
// and display-mode changes with the game thread.
class Renderer final : public halde::HdThread::Runnable {
public:
    // The index of the list a hook joins equals the code it receives.
    enum HookCode : int {
        kHookDeviceReady = 0,      // main: the device was set and is usable
        kHookGameThreadStart = 1,  // game: once, when the game thread starts
        kHookFrameStart = 2,       // game: frame start, before the main updater
        kHookAfterUpdate = 3,      // game: after the main updater
        kHookAfterDraw = 4,        // game: after the scene was drawn
        kHookEndOfFrame = 5,       // game: after the queued device tasks ran
        kHookAfterReset = 6,       // main: after a successful device reset
        kHookGameThreadEnd = 7,    // game: once, when the game thread ends
        kHookShutdown = 8,         // main: the Renderer shuts down
        kHookMainPass = 9,         // main: every pass of the main loop
        kHookDeviceArrived = 10,   // game: an input device arrived
        kHookDeviceRemoved = 11,   // game: an input device was removed
        kHookUnused = 12,          // hooks may join; nothing calls it
        kHookCatchUp = 13,         // game: every extra simulation pass
        kHookCount = 14,
    };

    class HookProxy;

    static constexpr std::size_t kGameThreadStackSize = 16 * 1024;
    // Passes of the main loop the game thread stays parked after a reset.
    static constexpr int kSettlePasses = 200;
    static constexpr std::int64_t kFirstFrameWaitMs = 500;
    static constexpr float kFramePeriodMs = 16.667f;
    // Periods of frames the game thread paces itself, in turn: three frames
    // in 50 ms, so that whole-millisecond sleeps keep 60 frames per second.
    static constexpr std::array<std::int64_t, 3> kSelfPacingPeriodsMs = {17, 17, 16};
    // A self-paced frame that ended early sleeps until this long after its
    // start, and the rest of its period before the next frame.
    static constexpr std::int64_t kSelfPacingFirstSleepMs = 10;
    // Game-thread passes between seeing a new desktop size and acting on it.
    static constexpr int kDesktopDebouncePasses = 59;

    // The program's Renderer, built on first use.
    static Renderer& GetInstance();

    explicit Renderer(RendererEnvironment& environment = RendererEnvironment::GetSystem());
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Main thread, before the game thread starts: the clock and the answers
    // of the subsystems above the frame loop.
    void SetEnvironment(RendererEnvironment& environment);
    RendererEnvironment& GetEnvironment() const noexcept { return *m_Environment; }

    // Links a proxy made by RendererHook::AddProxy at the end of a list.
    void LinkHook(HookProxy& proxy, int code);
    // Calls every hook of a list, in joining order.
    void CallHooks(int code);
    int CountHooks(int code) const;

    // Main thread. Ownership passes in; the previous device is deleted.
    void SetDevice(std::unique_ptr<halde::HdDevice> device);
    halde::HdDevice* GetDevice() const noexcept { return m_Device.get(); }

    static constexpr int kExitGameThreadNotStarted = -1;
    // The program's exit code after a fatal stop (RequestFatalStop).
    static constexpr int kFatalExitCode = 1;

    // Main thread: starts the game thread and pumps messages until the window
    // closes; returns the game thread's exit code, or -1 when the game
    // thread could not be started.
    int RunMainLoop();
    // Game thread body. An exception that would leave it is logged and
    // ends the program as a fatal stop does, never through std::terminate.
    int Run(halde::HdThread& thread) override;
    // One frame; one extra simulation pass.
    void StepFrame();
    void StepCatchUp();

    // Runs a device task: at once on the thread that holds the graphics
    // context, otherwise queued for the game thread (the poster waits while
    // 256 tasks are pending).
    void Call(RendererCallable* task);
    void RunQueuedCalls();
    int GetQueuedCallCount() { return m_TaskQueue->GetPendingCount(); }

    // Main thread: drops the updaters, calls list 8, discards pending tasks
    // and hands the device back.
    std::unique_ptr<halde::HdDevice> Shutdown();

    void SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater> updater);
    void SetDrawUpdater(halde::HdRefCountablePtr<FrameUpdater> updater);
    void SetDebugUpdater(halde::HdRefCountablePtr<FrameUpdater> updater);
    FrameUpdater& GetMainUpdater() const noexcept { return *m_MainUpdater; }

    void RequestStop() noexcept { m_FlgStop.store(true, std::memory_order_release); }
    bool IsStopRequested() const noexcept { return m_FlgStop.load(std::memory_order_acquire); }
    // Any thread: the stop after a fatal error (a script error outside any
    // protected call, or an exception that reached the game thread's entry).
    // The frame loop stops as on RequestStop, and the game thread then ends
    // with kFatalExitCode instead of the window's exit code.
    void RequestFatalStop() noexcept;
    bool IsFatalStopRequested() const noexcept { return m_FlgFatalStop.load(std::memory_order_acquire); }

    bool AreVideosAllowed() const noexcept { return m_FlgVideosAllowed; }
    void SetVideosAllowed(bool allowed) noexcept { m_FlgVideosAllowed = allowed; }
    bool IsSelfPacing() const noexcept { return m_FlgSelfPacing; }
    // Self-pacing asked for ("-r"), or presents were measured not to pace
    // the frames. Otherwise presents pace them, with a spin to the frame
    // period after each present unless the display is exclusive and was
    // measured to wait.
    bool IsPacingItself() const noexcept { return m_FlgSelfPacing || m_PresentPacing.IsSelfPacingNeeded(); }
    const PresentPacingCheck& GetPresentPacingCheck() const noexcept { return m_PresentPacing; }
    void SetSelfPacing(bool selfPacing) noexcept { m_FlgSelfPacing = selfPacing; }

    bool IsPresented() const noexcept { return m_FlgPresented.load(std::memory_order_acquire); }
    bool IsDeviceLost() const noexcept { return m_DeviceLost.load(std::memory_order_acquire) != 0; }
    std::uint8_t GetDeviceFeatureBits() const noexcept { return m_DeviceFeatureBits; }
    // Any thread: the largest texture side the device can make, in texels;
    // 0 before a usable device was set. Loaders check file data against it.
    int GetMaxTextureSize() const noexcept { return m_MaxTextureSize.load(std::memory_order_acquire); }
    const FrameSkipEstimator& GetFrameSkipEstimator() const noexcept { return m_SkipEstimator; }
    halde::HdThread& GetGameThread() noexcept { return m_GameThread; }

    // The clear record used after the device is set and after every reset:
    // transparent black, depth 1, stencil 0, colour and depth.
    static constexpr halde::HdClearRecord kClearRecord{0, 1.0f, 0, halde::kClearColour | halde::kClearDepth};

private:
    using HookList = halde::HdBiList<HookProxy, RendererHookLinkTag>;

    bool CanTouchDeviceHere() const;
    void CopyFeatureBits();
    void RequestPause(bool& resetPending);
    void WaitUntilGameThreadPaused();
    bool RunCoordination(bool& resetPending, bool& settle);
    void RunWatch(bool& resetPending, bool& settle, int& settleCounter);
    void WatchDesktopSize(std::int64_t now);
    void RunFramePass();
    void EndGameThread();
    template <class Phase>
    void RunGuardedPhase(const char* name, Phase&& phase);
    void Present(halde::platform::DeviceBase* impl, std::int64_t stepStart);
    void PaceAfterPresent();
    void PaceItselfBeforeFrame(bool skipping);
    void PaceItselfAfterFrame();

    RendererEnvironment* m_Environment;

    // Frames still to skip live in the estimator; a frame is presented while
    // its counter is below 1.
    FrameSkipEstimator m_SkipEstimator;
    // Clear: the next frame due to be presented is not presented; the game
    // thread sleeps instead. Cleared whenever the device is lost.
    std::atomic<bool> m_FlgPresented{false};
    bool m_FlgVideosAllowed = true;
    bool m_FlgSelfPacing = false;
    std::atomic<bool> m_FlgReady{false};
    halde::HdThread m_GameThread{kGameThreadStackSize};
    std::uint8_t m_DeviceFeatureBits = 0;
    std::atomic<int> m_MaxTextureSize{0};
    std::unique_ptr<halde::HdDevice> m_Device;
    std::unique_ptr<RendererTaskQueue> m_TaskQueue;
    halde::HdRefCountablePtr<FrameUpdater> m_NullUpdater;
    halde::HdRefCountablePtr<FrameUpdater> m_MainUpdater;
    halde::HdRefCountablePtr<FrameUpdater> m_DrawUpdater;
    halde::HdRefCountablePtr<FrameUpdater> m_DebugUpdater;
    std::unique_ptr<HookList[]> m_HookLists;
    std::atomic<int> m_DeviceLost{0};
    RendererStopwatch m_EstimateStopwatch;
    RendererStopwatch m_PacingStopwatch;
    std::atomic<bool> m_FlgStop{false};
    std::atomic<bool> m_FlgFatalStop{false};

    // Frame pacing of the game thread.
    std::int64_t m_LastPresentedTime = -1;
    bool m_FlgHalfTolerance = false;

    // Desktop-size watch of the game thread.
    halde::platform::DesktopSize m_DesktopSize;
    int m_DesktopDebounce = 0;
    bool m_FlgIgnoreNextSizeChange = false;
    std::int64_t m_LastSizeCheckTime = 0;

    // Self-pacing of the game thread.
    std::int64_t m_PacingDeadline = -1;
    std::int64_t m_PacingBudget = 0;
    std::int64_t m_FrameStart = 0;
    bool m_FlgSkipRunEnded = false;
    std::size_t m_SelfPacingPeriodIndex = 0;
    // Whether presents pace the frames, measured on the game thread around
    // each present call.
    PresentPacingCheck m_PresentPacing;
};

} // namespace application

#include "app/core/RendererHook.h"
