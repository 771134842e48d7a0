#include "app/core/RendererEnvironment.h"

#include <chrono>
#include <thread>

namespace application {

namespace {

class SystemRendererEnvironment final : public RendererEnvironment {
public:
    std::int64_t GetMilliseconds() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    }
    void Sleep(std::int64_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void YieldThread() override { std::this_thread::yield(); }
    halde::platform::DesktopSize GetDesktopSize() override { return halde::platform::QueryDesktopSize(); }
};

} // namespace

RendererEnvironment& RendererEnvironment::GetSystem()
{
    static SystemRendererEnvironment instance;
    return instance;
}

} // namespace application
