#pragma once

#include <cstdint>

#include "halde/platform/DesktopSize.h"

namespace application {

// What the frame loop reads from the system (a monotonic millisecond clock,
// sleeps and the desktop size) and what it asks of the subsystems above it
// (watched games, replays, owner settings, online play). The frame loop
// includes none of those subsystems: the program's start-up gives the
// Renderer an environment that asks them, and tests give it a scripted one.
class RendererEnvironment {
public:
    // The owner settings' default frame-rate method: a fixed frame rate.
    static constexpr std::uint32_t kFixedFrameRateMethod = 1;

    virtual ~RendererEnvironment() = default;

    virtual std::int64_t GetMilliseconds() = 0;
    // The same clock in microseconds, for waits shorter than a frame (the
    // time a present call takes).
    virtual std::int64_t GetMicroseconds() = 0;
    virtual void Sleep(std::int64_t milliseconds) = 0;
    // Gives up the rest of the time slice (a zero-length sleep).
    virtual void YieldThread() = 0;
    virtual halde::platform::DesktopSize GetDesktopSize() = 0;

    // The answers below are those of a program without the subsystems asked:
    // no watched game, no catch-up passes, the default frame-rate method, no
    // online play to bring down, nothing loading.

    // Game thread: whether a watched online game runs. Its catch-up passes
    // run before each frame and do not step the main updater.
    virtual bool IsWatchGameRunning() { return false; }
    // Game thread: the extra simulation passes the replay asks for; taking
    // them clears the request.
    virtual int TakePendingCatchUpPasses() { return 0; }
    // Game thread: the owner settings' frame-rate method. Other than 0, no
    // frame is skipped unless online play allows it.
    virtual std::uint32_t GetFrameRateMethod() { return kFixedFrameRateMethod; }
    virtual bool IsFrameSkipAllowed() { return false; }
    // Game thread: files or sound banks are still loading. Frames of a load
    // say nothing about how presents pace, and the end of one has the frame
    // loop look at presents again.
    virtual bool AreLoadsPending() { return false; }
    // Main thread: the main loop has ended, before the game thread is asked
    // to stop.
    virtual void OnMainLoopEnd() {}
    // Game thread, at its end: the online device is asked to close, and the
    // frame loop keeps stepping frames while it is closing.
    virtual void RequestOnlineDeviceClose() {}
    virtual bool IsOnlineDeviceClosing() { return false; }

    // The real clock, sleeps and desktop, with the answers above.
    static RendererEnvironment& GetSystem();
};

} // namespace application
