/*
 * Checks which SDL video drivers count as a display and what device creation gives when there is
 * none. The first test runs a table through the decision alone, while the second clears the
 * environment and creates a device for real.
 */
#include "halde/platform/SimpleWindow.h"

#include <cstdlib>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/DeviceFactory.h"

namespace halde::platform {
namespace {

struct DriverCase {
    const char* m_Driver;
    const char* m_Requested; // SDL_VIDEODRIVER; null when unset
    bool m_Usable;
};

TEST(SimpleWindowTest, DriversWithoutADisplayCountOnlyWhenAskedForByName)
{
    // The request is a comma-separated list compared by whole names without regard to case: DUMMY
    // matches dummy, but dummy2 does not. With no driver at all, even a matching request gives
    // false.
    const DriverCase cases[] = {
        {"x11", nullptr, true},
        {"wayland", "wayland", true},
        {"KMSDRM", nullptr, true},
        {"offscreen", nullptr, false},
        {"dummy", nullptr, false},
        {"offscreen", "", false},
        {"offscreen", "dummy", false},
        {"offscreen", "offscreen", true},
        {"offscreen", "x11,offscreen", true},
        {"dummy", "DUMMY", true},
        {"dummy", "dummy2", false},
        {nullptr, "offscreen", false},
    };
    for (const DriverCase& entry : cases) {
        EXPECT_EQ(window_detail::IsVideoDriverUsable(entry.m_Driver, entry.m_Requested), entry.m_Usable)
            << (entry.m_Driver ? entry.m_Driver : "(none)") << " with SDL_VIDEODRIVER="
            << (entry.m_Requested ? entry.m_Requested : "(unset)");
    }
}

// Run over a plain terminal: no X11, no Wayland, no driver asked for.
TEST(SimpleWindowTest, WithoutADisplayThereIsNoDevice)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    HdDeviceDesc desc;
    desc.m_DisplayMode = 0;
    std::unique_ptr<DeviceBase> device = CreateDeviceImpl(desc);
    if (device) {
        // SDL returns null when video is not running, and a string must not be built from null.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        ASSERT_NE(driver, "offscreen") << "an invisible window stood in for the display";
        ASSERT_NE(driver, "dummy") << "an invisible window stood in for the display";
        GTEST_SKIP() << "this machine has a display without X11 or Wayland: " << driver;
    }
    // Create still returns an object here, one that holds no implementation.
    EXPECT_FALSE(HdDevice::Create(desc)->HasImpl());
}

} // namespace
} // namespace halde::platform
