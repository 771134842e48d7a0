// A broken AI script ends the whole program through its shutdown with exit
// code 1, as any error outside a protected call does.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/main/AppMain.h"
#include "halde/HdDevice.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

// Runs the program on a copy of the bundled data whose AI script does not
// compile. The window would close by itself after many passes, so a
// program that failed to stop ends with 0.
[[noreturn]] void RunProgramWithBrokenAiScript(const std::string& text)
{
    tarn_test::ScopedTarnHome home;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-ai-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path folder = pattern;
    std::filesystem::copy(TARN_DATA_DIR, folder, std::filesystem::copy_options::recursive);
    std::ofstream(folder / "script/ai.lua", std::ios::binary) << text;
    std::filesystem::current_path(folder);
    halde::HdDevice::SetImplFactory([](const halde::HdDeviceDesc&) -> std::unique_ptr<halde::platform::DeviceBase> {
        auto device = std::make_unique<tarn_test::FakeDevice>();
        device->QuitAfterPumps(20000, 0);
        return device;
    });
    // The program's own lines, after the reports on standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const int code = AppMain({"/opt/tarn/tarn"});
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::exit(code);
}

class AiScriptExitTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AiScriptExitTest, AnAiScriptThatDoesNotCompileEndsTheProgramInOrderWithOne)
{
    EXPECT_EXIT(RunProgramWithBrokenAiScript("function AIThread(\n"), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*script/ai.lua:2:(.|\n)*shutdown!\n(.|\n)*exit ok!\n");
}

TEST_F(AiScriptExitTest, AnAiScriptThatFailsWhileRunningEndsTheProgramInOrderWithOne)
{
    EXPECT_EXIT(RunProgramWithBrokenAiScript("local missing\nmissing.field = 1\n"), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*script/ai.lua:2: attempt to index local 'missing'"
                "(.|\n)*shutdown!\n(.|\n)*exit ok!\n");
}

} // namespace
} // namespace application
