#include "app/script/ScriptFatalExit.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameScripterTestSupport.h"
#include "app/main/AppMain.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

// Runs the whole program in a child process on a copy of the fixture data
// folder with the given files replaced or removed. The window would close by
// itself after many passes, so a program that failed to stop ends with 0.
[[noreturn]] void RunProgram(const std::vector<tarn_test::ScriptFixtureFolder::Override>& overrides)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::ScriptFixtureFolder folder(overrides);
    halde::HdDevice::SetImplFactory([](const halde::HdDeviceDesc&) -> std::unique_ptr<halde::platform::DeviceBase> {
        auto device = std::make_unique<tarn_test::FakeDevice>();
        device->QuitAfterPumps(20000, 0);
        return device;
    });
    // The program's own lines, after the reports on standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::exit(AppMain({"/opt/tarn/tarn"}));
}

class ScriptFatalExitTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ScriptFatalExitTest, UnprotectedErrorEndsTheProgramThroughItsShutdownWithOne)
{
    EXPECT_EXIT(RunProgram({{"version.lua", "local missing\nversion = missing.field\n"}}), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*attempt to index local 'missing'(.|\n)*shutdown!\n(.|\n)*exit ok!\n");
}

} // namespace
} // namespace application
