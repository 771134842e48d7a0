#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "app/main/AppMain.h"
#include "app/input/KeyValueMap.h"
#include "app/save/OwnerSetting.h"
#include "app/save/ProfileKeys.h"
#include "app/save/ProfileStorage.h"
#include "app/io/SaveScrambler.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

// The record the program's device is made from, caught in the child.
halde::HdDeviceDesc g_Desc;
bool g_FlgDescCaught = false;

// Stores a profile with these display settings (the rest fresh) in the
// current TARN_HOME.
void StoreProfile(const std::filesystem::path& home, std::int32_t displayMode, std::int32_t resolution)
{
    OwnerSetting fresh;
    KeyValueMap map;
    ProfileKeys::Write(fresh, map);
    map.At("displayMode") = displayMode;
    map.At("Resolution") = resolution;
    save_test::Bytes image = ProfileStorage::MakeImage(map);
    SaveScrambler::GetProgramScrambler().Scramble(image);
    save_test::WriteFile(home / "TARN" / "profile.dat", image);
}

// Runs the program up to the creation of the device, which fails at once,
// and answers the record it was asked to make the device from.
halde::HdDeviceDesc StartProgram(std::vector<std::string> arguments)
{
    halde::HdDevice::SetImplFactory([](const halde::HdDeviceDesc& desc) -> std::unique_ptr<halde::platform::DeviceBase> {
        g_Desc = desc;
        g_FlgDescCaught = true;
        return nullptr;
    });
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (AppMain(arguments) != -1 || !g_FlgDescCaught) std::exit(10);
    return g_Desc;
}

struct StartCase {
    const char* m_Name;
    std::int32_t m_StoredMode; // -1: no profile
    std::int32_t m_StoredResolution;
    std::vector<std::string> m_Arguments;
    int m_Mode;
    int m_Width;
    int m_Height;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.m_Name; }

class StartupPreloadTest : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The program starts in the display mode and window size of the saved
// profile, before any script has loaded it.
TEST_P(StartupPreloadTest, DeviceIsMadeFromTheSavedDisplaySettings)
{
    const StartCase& c = GetParam();
    EXPECT_EXIT(
        {
            tarn_test::ScopedTarnHome home;
            if (c.m_StoredMode >= 0) StoreProfile(home.GetPath(), c.m_StoredMode, c.m_StoredResolution);
            const halde::HdDeviceDesc desc = StartProgram(c.m_Arguments);
            const bool sized = desc.m_WindowWidth == c.m_Width && desc.m_WindowHeight == c.m_Height &&
                               desc.m_DisplayWidth == c.m_Width && desc.m_DisplayHeight == c.m_Height;
            // A first start writes the profile before the device is made.
            const bool saved = std::filesystem::file_size(home.GetPath() / "TARN" / "profile.dat") == 114'688u;
            std::exit(desc.m_DisplayMode != c.m_Mode ? 1 : !sized ? 2 : !saved ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, StartupPreloadTest,
    ::testing::Values(StartCase{"BorderlessSize5", 1, 5, {"tarn"}, 1, 1280, 720},
                      StartCase{"WindowSize3", 0, 3, {"tarn"}, 0, 960, 540},
                      StartCase{"FullScreenSize8", 2, 8, {"tarn"}, 2, 1920, 1080},
                      StartCase{"WindowSwitchWins", 1, 3, {"tarn", "-w"}, 0, 960, 540},
                      StartCase{"OutOfRangeMode", 9, 3, {"tarn"}, 2, 960, 540},
                      StartCase{"FirstStart", -1, 0, {"tarn"}, 2, 1280, 720}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.m_Name; });

} // namespace
} // namespace application
