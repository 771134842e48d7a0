/*
 * Implements the default environment with the C++ standard library's steady clock and thread
 * calls, and hands out one shared instance of it.
 */
#include "app/core/RendererEnvironment.h"

#include <chrono>
#include <thread>

#include "app/core/SystemRendererEnvironment.h"

namespace application {

std::int64_t SystemRendererEnvironment::GetMilliseconds()
{
    // Setting the wall clock does not move the steady clock, so differences between readings stay
    // valid.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast truncates: 16,999 microseconds read as 16.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::int64_t SystemRendererEnvironment::GetMicroseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

void SystemRendererEnvironment::Sleep(std::int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SystemRendererEnvironment::YieldThread() { std::this_thread::yield(); }

halde::platform::DesktopSize SystemRendererEnvironment::GetDesktopSize() { return halde::platform::QueryDesktopSize(); }

RendererEnvironment& RendererEnvironment::GetSystem()
{
    // Built on the first call, even if several threads race to it.
    static SystemRendererEnvironment instance;
    return instance;
}

} // namespace application
