#include "app/core/Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cmath>
#include <exception>

#include "app/core/MainThread.h"
#include "halde/HdDebuggerLog.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

// The exit code when the game thread does not stop after a quit request,
// and how long it may go without a step of its own.
constexpr int kExitGameThreadStuck = 1;
constexpr int kStuckGameThreadSeconds = 10;

// Frames and hook calls of the game thread: after a quit request, the main
// thread waits for it as long as it keeps stepping.
std::atomic<std::uint64_t> g_GameThreadSteps{0};

// A game thread that makes no step towards its end (no frame, no hook) for
// several seconds after the stop request is stuck (held in native code that
// no script limit reaches): joining it would keep the program running for
// ever. It holds the device and the Lua states, so no orderly shutdown is
// possible; the program says so and ends at once with 1. User files are
// written whole or not at all, so nothing is lost. A thread that steps, if
// slowly (a loaded machine, the sanitizer builds), is waited for.
void WaitForGameThreadOrExit(const halde::HdThread& gameThread, const std::atomic<std::uint64_t>& steps)
{
    std::uint64_t seen = steps.load(std::memory_order_relaxed);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStuckGameThreadSeconds);
    while (!gameThread.IsFinished()) {
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t current = steps.load(std::memory_order_relaxed);
        if (current != seen) {
            seen = current;
            deadline = now + std::chrono::seconds(kStuckGameThreadSeconds);
        } else if (now >= deadline) {
            halde::DebugLogPrintf("> Renderer: the game thread is stuck: it made no step for %d seconds after the "
                                  "request to quit; the program ends\n",
                                  kStuckGameThreadSeconds);
            std::fflush(nullptr);
            std::_Exit(kExitGameThreadStuck);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

Renderer& Renderer::GetInstance()
{
    static Renderer instance;
    return instance;
}

Renderer::Renderer(RendererEnvironment& environment)
    : m_Environment(&environment),
      m_TaskQueue(std::make_unique<RendererTaskQueue>()),
      m_NullUpdater(halde::MakeRefCounted<NullFrameUpdater>()),
      m_MainUpdater(m_NullUpdater),
      m_DrawUpdater(m_NullUpdater),
      m_DebugUpdater(m_NullUpdater),
      m_HookLists(std::make_unique<HookList[]>(kHookCount)),
      m_EstimateStopwatch(environment),
      m_PacingStopwatch(environment)
{
}

Renderer::~Renderer()
{
    if (m_Device) Shutdown();
    // Proxies of hooks that outlive the Renderer are left unlinked.
    m_HookLists.reset();
    m_GameThread.Join();
}

void Renderer::SetEnvironment(RendererEnvironment& environment)
{
    m_Environment = &environment;
    m_EstimateStopwatch = RendererStopwatch(environment);
    m_PacingStopwatch = RendererStopwatch(environment);
}

void Renderer::LinkHook(HookProxy& proxy, int code)
{
    if (code < 0 || code >= kHookCount) return;
    proxy.Unlink();
    m_HookLists[code].PushBack(proxy);
}

void Renderer::CallHooks(int code)
{
    m_HookLists[code].ForEach([code](HookProxy& proxy) {
        g_GameThreadSteps.fetch_add(1, std::memory_order_relaxed);
        proxy.Notify(code);
    });
}

int Renderer::CountHooks(int code) const { return m_HookLists[code].Count(); }

void Renderer::SetDevice(std::unique_ptr<halde::HdDevice> device)
{
    m_Device = std::move(device);
    if (!m_Device || !m_Device->HasImpl()) return;
    halde::platform::DeviceBase& impl = *m_Device->GetImpl();
    if (impl.CheckAndReset() != halde::kDeviceCheckUsable) return;
    impl.Clear(kClearRecord);
    CopyFeatureBits();
    CallHooks(kHookDeviceReady);
}

void Renderer::CopyFeatureBits()
{
    std::uint8_t bits = 0;
    m_Device->GetImpl()->GetFeatureBits(bits);
    m_DeviceFeatureBits = bits;
    m_MaxTextureSize.store(m_Device->GetImpl()->GetMaxTextureSize(), std::memory_order_release);
}

void Renderer::SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater> updater)
{
    m_MainUpdater = updater ? std::move(updater) : m_NullUpdater;
}

void Renderer::SetDrawUpdater(halde::HdRefCountablePtr<FrameUpdater> updater)
{
    m_DrawUpdater = updater ? std::move(updater) : m_NullUpdater;
}

void Renderer::SetDebugUpdater(halde::HdRefCountablePtr<FrameUpdater> updater)
{
    m_DebugUpdater = updater ? std::move(updater) : m_NullUpdater;
}

// ---------------------------------------------------------------------------
// Main thread

int Renderer::RunMainLoop()
{
    // The graphics context belongs to the game thread while it runs.
    if (m_Device && m_Device->HasImpl()) m_Device->GetImpl()->ReleaseContext();
    if (!m_GameThread.Start(this, 0)) {
        // Without its game thread the program cannot run: it ends as when
        // the device fails.
        halde::DebugLogPrintf("> Renderer: the game thread could not be started\n");
        if (m_Device && m_Device->HasImpl()) m_Device->GetImpl()->AcquireContext();
        return kExitGameThreadNotStarted;
    }
    // The game thread sets ready at the end of its first pass; stop waiting
    // when it ended without one, so that the main thread never hangs.
    while (!m_FlgReady.load(std::memory_order_acquire) && !m_GameThread.IsFinished() && m_GameThread.IsStarted()) {
        m_Environment->Sleep(1);
    }

    bool resetPending = false;
    bool settle = false;
    int settleCounter = 0;
    for (;;) {
        if (!m_GameThread.IsStarted() || m_GameThread.IsFinished()) break;
        if (!m_Device || !m_Device->HasImpl() || m_Device->GetImpl()->PumpMessage()) break;
        CallHooks(kHookMainPass);

        halde::platform::DeviceBase& impl = *m_Device->GetImpl();
        if ((impl.IsPauseRequested() && !settle) || m_DeviceLost.load(std::memory_order_acquire) == 1) {
            if (RunCoordination(resetPending, settle)) continue;
        }
        RunWatch(resetPending, settle, settleCounter);
        m_Environment->Sleep(5);
    }

    if (m_Device) m_Device->SetPaused(true);
    // The game thread's closing frames need the context; shutdown takes it
    // back once the thread has ended.
    if (m_Device && m_Device->HasImpl()) m_Device->GetImpl()->ReleaseContext();
    m_Environment->OnMainLoopEnd();
    RequestStop();
    int exitCode = 0;
    if (m_GameThread.IsStarted()) {
        WaitForGameThreadOrExit(m_GameThread, g_GameThreadSteps);
        m_GameThread.Join();
        exitCode = m_GameThread.GetExitCode();
    }
    if (m_Device && m_Device->HasImpl()) m_Device->GetImpl()->AcquireContext();
    return exitCode;
}

// Resets or reconfigures the device while the game thread is parked. Returns
// true when the device was reset: the next pass starts at once.
bool Renderer::RunCoordination(bool& resetPending, bool& settle)
{
    halde::platform::DeviceBase& impl = *m_Device->GetImpl();
    WaitUntilGameThreadPaused();
    // The parked game thread has let go of the context: reset, display
    // change and hook code 6 run with it here.
    impl.AcquireContext();
    if (resetPending || impl.IsWindowSizeChangePending()) {
        m_Device->ApplyDisplayChange();
        resetPending = false;
    }
    const int result = impl.CheckAndReset();
    m_DeviceLost.exchange(result == halde::kDeviceCheckLost ? 1 : 0, std::memory_order_acq_rel);
    if (result == halde::kDeviceCheckReset) {
        CallHooks(kHookAfterReset);
        impl.Clear(kClearRecord);
        CopyFeatureBits();
        settle = true;
        return true;
    }
    m_Environment->Sleep(1);
    return false;
}

void Renderer::WaitUntilGameThreadPaused()
{
    halde::platform::DeviceBase& impl = *m_Device->GetImpl();
    // A game thread that has ended will never park: do not wait for it.
    while (!impl.IsPaused() && !m_GameThread.IsFinished()) m_Environment->Sleep(1);
}

void Renderer::RunWatch(bool& resetPending, bool& settle, int& settleCounter)
{
    halde::platform::DeviceBase& impl = *m_Device->GetImpl();
    const int result = impl.CheckCooperativeLevel();
    m_DeviceLost.exchange(result == halde::kDeviceCheckLost ? 1 : 0, std::memory_order_acq_rel);
    switch (result) {
    case halde::kDeviceCheckUsable:
        if (settle) {
            if (++settleCounter > kSettlePasses) {
                settleCounter = 0;
                settle = false;
            }
        } else if (impl.IsModeChangePending() || impl.IsWindowSizeChangePending()) {
            RequestPause(resetPending);
        } else {
            impl.ReleaseContext();
            impl.SetPaused(false);
            impl.SetPauseRequested(false);
        }
        break;
    case halde::kDeviceCheckLost:
        m_FlgPresented.store(false, std::memory_order_release);
        break;
    case halde::kDeviceCheckReset:
        m_FlgPresented.store(false, std::memory_order_release);
        RequestPause(resetPending);
        break;
    default:
        break;
    }
}

void Renderer::RequestPause(bool& resetPending)
{
    halde::platform::DeviceBase& impl = *m_Device->GetImpl();
    impl.SetPauseRequested(true);
    resetPending = impl.IsModeChangePending();
}

std::unique_ptr<halde::HdDevice> Renderer::Shutdown()
{
    m_MainUpdater.Reset();
    m_DrawUpdater.Reset();
    m_DebugUpdater.Reset();
    CallHooks(kHookShutdown);
    m_TaskQueue->DiscardAll();
    return std::move(m_Device);
}

// ---------------------------------------------------------------------------
// Game thread

void Renderer::RequestFatalStop() noexcept
{
    m_FlgFatalStop.store(true, std::memory_order_release);
    RequestStop();
}

// The last catch of the game thread: whatever a hook, an updater or a scene
// node lets escape (a data error, an unforeseen script path, a failed
// allocation) is logged and stops the program through its shutdown with the
// fatal exit code. The phase that threw is left where it stopped; the
// thread's end still runs.
template <class Phase>
void Renderer::RunGuardedPhase(const char* name, Phase&& phase)
{
    try {
        phase();
        return;
    } catch (const std::exception& error) {
        halde::DebugLogPrintf("> Renderer: Run: an exception left the %s: %s\n", name, error.what());
    } catch (...) {
        halde::DebugLogPrintf("> Renderer: Run: an exception of unknown type left the %s\n", name);
    }
    RequestFatalStop();
}

int Renderer::Run(halde::HdThread& /*thread*/)
{
    halde::platform::DeviceBase* device = m_Device && m_Device->HasImpl() ? m_Device->GetImpl() : nullptr;
    if (device) device->AcquireContext();
    RunGuardedPhase("game thread's start", [this] { CallHooks(kHookGameThreadStart); });
    m_DesktopSize = m_Environment->GetDesktopSize();
    m_DesktopDebounce = 0;
    m_FlgIgnoreNextSizeChange = false;
    m_LastSizeCheckTime = 0;
    m_PacingDeadline = -1;
    m_PacingBudget = 0;
    m_FlgSkipRunEnded = false;

    RunGuardedPhase("frame loop", [this] { while (!IsStopRequested()) RunFramePass(); });

    if (device) device->AcquireContext();
    RunGuardedPhase("game thread's end", [this] { EndGameThread(); });
    int exitCode = -1;
    if (device) {
        device->ReleaseContext();
        exitCode = device->GetExitCode();
    }
    return IsFatalStopRequested() ? kFatalExitCode : exitCode;
}

void Renderer::RunFramePass()
{
    const std::int64_t now = m_PacingStopwatch.GetElapsed();
    halde::HdDevice* device = m_Device.get();
    const bool sizeChangePending = device && device->IsWindowSizeChangePending();
    if (sizeChangePending || (device && device->IsModeChangeRequested())) m_FlgIgnoreNextSizeChange = true;
    if (!sizeChangePending) WatchDesktopSize(now);

    halde::platform::DeviceBase* impl = device ? device->GetImpl() : nullptr;
    if (impl && (impl->IsPauseRequested() || impl->IsPaused())) {
        // Parked: the main thread may take the context over. A reset or a
        // display change may change presentation: measure it afresh.
        impl->ReleaseContext();
        impl->SetPaused(true);
        m_PresentPacing.Forget();
        m_Environment->Sleep(1);
        return;
    }
    if (impl) {
        impl->AcquireContext();
        impl->SetPaused(false);
        if (impl->TakeDeviceArrival()) CallHooks(kHookDeviceArrived);
        if (impl->TakeDeviceRemoval()) CallHooks(kHookDeviceRemoved);
    }
    if (!impl || impl->CheckCooperativeLevel() != halde::kDeviceCheckUsable) {
        m_FlgPresented.store(false, std::memory_order_release);
        m_PresentPacing.Forget();
        if (impl) {
            impl->ReleaseContext();
            impl->SetPaused(true);
        }
        m_FlgReady.store(true, std::memory_order_release);
        // Waiting for the main thread to reset the device: do not spin.
        m_Environment->Sleep(1);
        return;
    }

    const bool skipping = m_SkipEstimator.IsSkipping();
    PaceItselfBeforeFrame(skipping);
    StepFrame();
    if (skipping) {
        m_FlgSkipRunEnded = !m_SkipEstimator.IsSkipping();
    } else {
        PaceItselfAfterFrame();
        m_FlgSkipRunEnded = false;
    }
    m_FlgReady.store(true, std::memory_order_release);
}

// Self-pacing starts a presented frame one period after the previous one
// started: the budget left over from that frame is slept here.
void Renderer::PaceItselfBeforeFrame(bool skipping)
{
    m_PacingStopwatch.Update();
    const std::int64_t t = m_PacingStopwatch.GetElapsed();
    if (!skipping) m_FrameStart = t;
    if (!IsPacingItself()) return;
    if (t - m_PacingDeadline < m_PacingBudget) {
        const std::int64_t wait = m_PacingDeadline + m_PacingBudget - t;
        m_Environment->Sleep(wait);
        if (!skipping && !m_FlgSkipRunEnded) m_FrameStart += wait;
    }
    m_PacingBudget = 0;
}

// The periods follow the planned frame starts, not the measured ones, so a
// sleep that overran is made up in the next budget and the rate does not
// drift below 60 frames per second.
void Renderer::PaceItselfAfterFrame()
{
    const std::int64_t period = kSelfPacingPeriodsMs[m_SelfPacingPeriodIndex];
    m_SelfPacingPeriodIndex = (m_SelfPacingPeriodIndex + 1) % kSelfPacingPeriodsMs.size();
    m_PacingStopwatch.Update();
    m_PacingStopwatch.Update();
    m_PacingDeadline = m_PacingStopwatch.GetElapsed();
    if (IsPacingItself() && m_PacingDeadline - m_FrameStart < kSelfPacingFirstSleepMs) {
        m_Environment->Sleep(m_FrameStart + kSelfPacingFirstSleepMs - m_PacingDeadline);
        m_PacingDeadline = m_FrameStart + kSelfPacingFirstSleepMs;
        m_PacingBudget = period - kSelfPacingFirstSleepMs;
    } else {
        m_PacingBudget = std::max<std::int64_t>(0, period - (m_PacingDeadline - m_FrameStart));
    }
}

// A change of desktop size is acted on only after it has held for a number of
// passes, and not at all when the program changed the window itself.
void Renderer::WatchDesktopSize(std::int64_t now)
{
    if (m_DesktopDebounce > 0) {
        if (--m_DesktopDebounce == 0) {
            m_DesktopSize = m_Environment->GetDesktopSize();
            m_LastSizeCheckTime = now;
            if (m_Device) m_Device->ReapplyWindow();
        }
        return;
    }
    if (now - m_LastSizeCheckTime < 1000) return;
    m_LastSizeCheckTime = now;
    const halde::platform::DesktopSize size = m_Environment->GetDesktopSize();
    if (size == m_DesktopSize) return;
    if (m_FlgIgnoreNextSizeChange) {
        m_FlgIgnoreNextSizeChange = false;
        m_DesktopSize = size;
    } else {
        m_DesktopDebounce = kDesktopDebouncePasses;
    }
}

void Renderer::EndGameThread()
{
    if (m_Device) m_Device->SetPaused(true);
    m_Environment->RequestOnlineDeviceClose();
    while (m_Environment->IsOnlineDeviceClosing()) StepFrame();
    m_MainUpdater = m_NullUpdater;
    m_DrawUpdater = m_NullUpdater;
    m_DebugUpdater = m_NullUpdater;
    CallHooks(kHookGameThreadEnd);
}

void Renderer::StepFrame()
{
    g_GameThreadSteps.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t stepStart = m_Environment->GetMicroseconds();
    // "-r" paces the loop whatever presents do: nothing to measure then.
    if (!m_FlgSelfPacing) m_PresentPacing.SetLoadsPending(m_Environment->AreLoadsPending());
    if (m_Environment->IsWatchGameRunning()) {
        const int passes = m_Environment->TakePendingCatchUpPasses();
        for (int i = 0; i < passes; ++i) StepCatchUp();
    }

    const bool presentThisFrame = !m_SkipEstimator.IsSkipping();
    if (m_Environment->GetFrameRateMethod() != 0 && !m_Environment->IsFrameSkipAllowed()) {
        m_SkipEstimator.ClearCounter();
    } else {
        m_EstimateStopwatch.Update();
        m_SkipEstimator.Update(m_EstimateStopwatch.GetElapsed());
    }

    halde::HdDevice* device = m_Device.get();
    halde::platform::DeviceBase* impl = device ? device->GetImpl() : nullptr;
    CallHooks(kHookFrameStart);
    m_MainUpdater->Update(device);
    CallHooks(kHookAfterUpdate);
    if (impl) impl->BeginScene();
    m_DrawUpdater->Update(device);
    m_DebugUpdater->Update(device);
    if (impl) impl->EndScene();
    CallHooks(kHookAfterDraw);
    RunQueuedCalls();
    CallHooks(kHookEndOfFrame);

    if (!presentThisFrame) {
        m_PresentPacing.AddUnpresentedFrame();
        return;
    }
    if (!m_FlgPresented.load(std::memory_order_acquire)) {
        // The first frame after start-up and after every device loss is not
        // presented.
        m_FlgPresented.store(true, std::memory_order_release);
        m_PresentPacing.AddUnpresentedFrame();
        m_Environment->Sleep(kFirstFrameWaitMs);
        return;
    }
    m_PacingStopwatch.Update();
    Present(impl, stepStart);
    if (IsPacingItself()) return; // the game thread sleeps to its deadlines instead
    // In exclusive full screen presents that were measured to wait pace
    // alone; until they are, and in a window, the loop spins to the period.
    if (device && device->IsExclusiveFullScreen() && m_PresentPacing.DoPresentsPace()) return;
    PaceAfterPresent();
}

// Presents the frame and measures the present call itself: the time spent
// inside it tells whether presents wait for the display.
void Renderer::Present(halde::platform::DeviceBase* impl, std::int64_t stepStart)
{
    const std::int64_t callStart = m_Environment->GetMicroseconds();
    const int presented = impl ? impl->Present() : halde::kDeviceResultLost;
    const std::int64_t callEnd = m_Environment->GetMicroseconds();
    if (m_FlgSelfPacing) return;
    if (presented != halde::kDeviceResultOk) {
        m_PresentPacing.AddUnpresentedFrame();
        return;
    }
    m_PresentPacing.AddPresentedFrame({callEnd, callStart - stepStart, callEnd - callStart});
}

// Spins until a frame period has passed since the last presented frame, with
// a tolerance of 1 ms and 0.5 ms on alternate frames.
void Renderer::PaceAfterPresent()
{
    if (m_LastPresentedTime != -1) {
        m_EstimateStopwatch.Update();
        std::int64_t now = m_EstimateStopwatch.GetElapsed();
        const float tolerance = m_FlgHalfTolerance ? 0.5f : 1.0f;
        m_FlgHalfTolerance = !m_FlgHalfTolerance;
        while (static_cast<float>(now - m_LastPresentedTime) + tolerance < kFramePeriodMs && now != 0) {
            m_Environment->YieldThread();
            m_EstimateStopwatch.Update();
            now = m_EstimateStopwatch.GetElapsed();
        }
    }
    m_EstimateStopwatch.Update();
    m_LastPresentedTime = m_EstimateStopwatch.GetElapsed();
    m_PacingStopwatch.Update();
}

void Renderer::StepCatchUp()
{
    CallHooks(kHookCatchUp);
    if (!m_Environment->IsWatchGameRunning()) m_MainUpdater->CatchUpStep();
}

// ---------------------------------------------------------------------------
// Device tasks

void Renderer::Call(RendererCallable* task)
{
    std::unique_ptr<RendererCallable> owned(task);
    if (!owned) return;
    if (CanTouchDeviceHere()) {
        owned->Call(m_Device.get());
        return;
    }
    m_TaskQueue->Post(std::move(owned));
}

// Only the thread that holds the graphics context may touch the device: a
// main-thread call while the game thread holds it is queued like any other.
// The holder runs its tasks at once, so a task posted by a running task never
// waits for a slot that only its own thread could free. Without a device
// implementation there is no context: the main thread is the device's user
// while no game thread runs.
bool Renderer::CanTouchDeviceHere() const
{
    if (m_Device && m_Device->HasImpl()) return m_Device->GetImpl()->IsContextHeldByThisThread();
    const bool gameThreadRunning = m_GameThread.IsStarted() && !m_GameThread.IsFinished();
    return IsMainThread() && !gameThreadRunning;
}

void Renderer::RunQueuedCalls() { m_TaskQueue->RunAll(m_Device.get()); }

} // namespace application
