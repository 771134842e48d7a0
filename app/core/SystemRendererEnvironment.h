#pragma once

#include "app/core/RendererEnvironment.h"

namespace application {

// The real monotonic clock, sleeps and desktop size. The program's own
// environment builds on it and answers the subsystem questions.
class SystemRendererEnvironment : public RendererEnvironment {
public:
    std::int64_t GetMilliseconds() override;
    std::int64_t GetMicroseconds() override;
    void Sleep(std::int64_t milliseconds) override;
    void YieldThread() override;
    halde::platform::DesktopSize GetDesktopSize() override;
};

} // namespace application
