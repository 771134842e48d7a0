#pragma once

#include <cstdint>

#include "halde/platform/DesktopSize.h"

namespace application {

// What the frame loop reads from the system: a monotonic millisecond clock,
// sleeps and the desktop size. Tests give the Renderer a scripted one.
class RendererEnvironment {
public:
    virtual ~RendererEnvironment() = default;

    virtual std::int64_t GetMilliseconds() = 0;
    virtual void Sleep(std::int64_t milliseconds) = 0;
    // Gives up the rest of the time slice (a zero-length sleep).
    virtual void YieldThread() = 0;
    virtual halde::platform::DesktopSize GetDesktopSize() = 0;

    // The real clock, sleeps and desktop.
    static RendererEnvironment& GetSystem();
};

} // namespace application
