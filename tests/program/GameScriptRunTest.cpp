// The built program run by a game script: the bundled data with a fixture's
// scripts laid over it, on SDL's offscreen video driver (EGL on Mesa), which
// needs no display.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "TemporaryFolder.h"

namespace tarn_program_test {
namespace {

using namespace std::chrono_literals;

// The sanitizer build starts slowly; a bound, not an expectation.
constexpr auto kRunTimeout = 90s;

// What the device reports once it is made, up to its display mode.
constexpr const char* kDeviceLine = "> DeviceImpl: ";

class GameScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.Make("tarn-script-run")); }

    // Runs the program on a copy of the bundled data with the files of
    // fixture `name` over it, with the user folder of this test; its exit
    // code, or nullopt (with a failure) when it hung or died.
    std::optional<int> RunOn(const std::string& name)
    {
        const std::filesystem::path data = CopyBundledData(m_Folder.GetPath() / ("data-" + name), name);
        return RunToExit(m_Program, OffscreenEnvironment(data, m_Folder.GetPath() / "home"), m_Folder.GetPath(),
                         kRunTimeout, name);
    }

    bool HadNoDevice() const
    {
        return m_Program.ReadOutput().find("exit HdDeviceStatus_NotAvailable!") != std::string::npos;
    }

    // The device line of the last run, from its display mode on ("mode 2").
    std::string DeviceMode() const
    {
        const std::string errors = m_Program.ReadErrors();
        const std::size_t line = errors.find(kDeviceLine);
        if (line == std::string::npos) return "(no device line)";
        const std::size_t end = errors.find('\n', line);
        const std::size_t mode = errors.rfind("mode ", end);
        if (mode == std::string::npos || mode < line) return "(no mode)";
        return errors.substr(mode, end - mode);
    }

    TemporaryFolder m_Folder;
    ChildProcess m_Program;
};

TEST_F(GameScriptRunTest, ExitGameEndsTheProgramThroughItsShutdownWithZero)
{
    const std::optional<int> code = RunOn("exit_game");
    ASSERT_TRUE(code);
    if (HadNoDevice()) GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    EXPECT_EQ(*code, 0) << m_Program.ReadErrors();
    const std::string output = m_Program.ReadOutput();
    const std::size_t shutdown = output.find("shutdown!\n");
    ASSERT_NE(shutdown, std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("exit ok!\n")) << output;
    EXPECT_LT(shutdown, output.find("exit ok!\n"));
    // The online layer and the sound banks were closed on the way out.
    const std::string errors = m_Program.ReadErrors();
    EXPECT_NE(errors.find("> OnlineMatchingImpl: JoinWorkerThread"), std::string::npos) << errors;
    EXPECT_NE(errors.find("> WwiseBank: unload start: bgm"), std::string::npos) << errors;
}

TEST_F(GameScriptRunTest, DisplayModeChangedByTheScriptIsUsedByTheNextStart)
{
    const std::optional<int> first = RunOn("flip_display_mode");
    ASSERT_TRUE(first);
    if (HadNoDevice()) GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    ASSERT_EQ(*first, 0) << m_Program.ReadErrors();
    EXPECT_EQ(DeviceMode(), "mode 2") << "a first start uses exclusive full screen";

    const std::optional<int> second = RunOn("exit_game");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 0) << m_Program.ReadErrors();
    EXPECT_EQ(DeviceMode(), "mode 1") << m_Program.ReadErrors();
}

} // namespace
} // namespace tarn_program_test
