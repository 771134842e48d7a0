// The built program's frame rate on a display without vertical sync: SDL's
// offscreen video driver (EGL on Mesa) presents at once. The bundled game
// boots and shows its title; a fixture laid over the bundled data counts the
// title's frames, writes a line at frames 60 and 360 and ends the program.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "TemporaryFolder.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_program_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds, not expectations: the sanitizer build boots slowly.
constexpr auto kRunTimeout = 180s;
constexpr const char* kFirstLine = "lua:title frame 60\n";
constexpr const char* kLastLine = "lua:title frame 360\n";
// 300 frames at 60 per second. Frames may run slower on a loaded machine or
// the sanitizer build, never faster: only the lower bound is checked, since
// an upper one would measure the machine's speed.
constexpr auto kExpected = 5000ms;
constexpr auto kLowest = 4700ms;

struct ModeCase {
    std::string m_Name;
    std::vector<std::string> m_Switches;
};

class FramePacingRunTest : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.Make("tarn-pacing-run")); }
    void TearDown() override { m_Program.Kill(); }

    // Runs the program on the bundled data with the frame-counting fixture
    // over it.
    bool Start(const std::vector<std::string>& switches)
    {
        const std::filesystem::path data = CopyBundledData(m_Folder.GetPath() / "data", "title_frames");
        std::vector<std::string> arguments = {TARN_PROGRAM};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return m_Program.Start(arguments, OffscreenEnvironment(data, m_Folder.GetPath() / "home"), m_Folder.GetPath());
    }

    // Watches the debug log as the program writes it; the time each of the
    // two lines appeared.
    void WatchTitleFrames()
    {
        const Clock::time_point deadline = Clock::now() + kRunTimeout;
        while (Clock::now() < deadline && !m_LastSeen) {
            const bool running = m_Program.IsRunning();
            const std::string errors = m_Program.ReadErrors();
            const Clock::time_point now = Clock::now();
            if (!m_FirstSeen && errors.find(kFirstLine) != std::string::npos) m_FirstSeen = now;
            if (m_FirstSeen && errors.find(kLastLine) != std::string::npos) m_LastSeen = now;
            if (!running) break;
            std::this_thread::sleep_for(2ms);
        }
    }

    TemporaryFolder m_Folder;
    ChildProcess m_Program;
    std::optional<Clock::time_point> m_FirstSeen;
    std::optional<Clock::time_point> m_LastSeen;
};

TEST_P(FramePacingRunTest, ThreeHundredTitleFramesTakeFiveSecondsWithoutVerticalSync)
{
    ASSERT_TRUE(Start(GetParam().m_Switches)) << "the program could not be started";
    WatchTitleFrames();
    const std::optional<int> status = m_Program.Wait(kRunTimeout);
    ASSERT_TRUE(status) << "the program did not end\n" << m_Program.ReadErrors();
    if (m_Program.ReadOutput().find("exit HdDeviceStatus_NotAvailable!") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    }
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << m_Program.ReadErrors();
    ASSERT_TRUE(m_FirstSeen && m_LastSeen) << "the title's frames were not counted\n" << m_Program.ReadErrors();

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(*m_LastSeen - *m_FirstSeen);
    EXPECT_GE(elapsed, kLowest) << "faster than 60 frames per second (" << kExpected.count() << " ms expected)";
    // The offscreen driver's presents return at once, and the frame loop
    // found that out.
    const std::string errors = m_Program.ReadErrors();
    EXPECT_NE(errors.find("> Renderer: presents do not pace frames"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("> Renderer: presents pace frames"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Modes, FramePacingRunTest,
                         ::testing::Values(ModeCase{"FullScreen", {}}, ModeCase{"FramedWindow", {"-w"}}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.m_Name; });

} // namespace
} // namespace tarn_program_test
