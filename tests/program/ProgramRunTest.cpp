#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "VirtualDisplay.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_program_test {
namespace {

using namespace std::chrono_literals;

// The sanitizer build starts slowly; these are bounds, not expectations.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;

// A folder for one run's output and user files, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-program-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_Path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, error);
    }
    const std::filesystem::path& GetPath() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

class ProgramRunTest : public ::testing::Test {
protected:
    // The program on the bundled data with a user folder of its own. Leak
    // reports are off: the GL driver keeps memory until exit.
    ChildProcess::Environment MakeEnvironment() const
    {
        return {{"TARN_DATA", TARN_BUNDLED_DATA},
                {"TARN_HOME", (m_Scratch.GetPath() / "home").string()},
                {"SDL_AUDIODRIVER", "dummy"},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt},
                // The ordinary log, as a player's start has it.
                {"TARN_LOG", std::nullopt}};
    }

    bool StartProgram(const ChildProcess::Environment& environment, std::vector<std::string> switches = {})
    {
        std::vector<std::string> arguments = {TARN_PROGRAM};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return m_Program.Start(arguments, environment, m_Scratch.GetPath());
    }

    // The exit code; the test fails (and the program is killed) when it
    // does not end in time.
    std::optional<int> WaitForExit(std::chrono::seconds timeout, const char* what)
    {
        const std::optional<int> status = m_Program.Wait(timeout);
        if (!status) {
            m_Program.Kill();
            ADD_FAILURE() << "the program hung " << what << "\n" << m_Program.ReadErrors();
            return std::nullopt;
        }
        if (!WIFEXITED(*status)) {
            ADD_FAILURE() << "the program died of signal " << WTERMSIG(*status) << " " << what << "\n"
                          << m_Program.ReadErrors();
            return std::nullopt;
        }
        return WEXITSTATUS(*status);
    }

    ScratchFolder m_Scratch;
    ChildProcess m_Program;
};

TEST_F(ProgramRunTest, WithoutADisplayTheDeviceIsNotAvailable)
{
    ASSERT_TRUE(StartProgram(MakeEnvironment()));
    const std::optional<int> code = WaitForExit(kEndTimeout, "without a display");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 255);
    const std::string output = m_Program.ReadOutput();
    const std::string line = "exit HdDeviceStatus_NotAvailable!\n";
    EXPECT_TRUE(output.ends_with(line)) << output;
}

TEST_F(ProgramRunTest, ADataFolderThatDoesNotExistEndsWithOneLine)
{
    ChildProcess::Environment environment = MakeEnvironment();
    const std::string folder = (m_Scratch.GetPath() / "no-such-data").string();
    environment["TARN_DATA"] = folder;
    ASSERT_TRUE(StartProgram(environment));
    const std::optional<int> code = WaitForExit(kEndTimeout, "without its data folder");
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    const std::string errors = m_Program.ReadErrors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(folder), std::string::npos) << errors;
    EXPECT_EQ(m_Program.ReadOutput(), "") << "the program did not start";
}

// How a running program's window goes away from outside.
enum class WindowEnd { kClosedByAnotherClient, kTerminated };

struct WindowCase {
    std::string m_Name;
    std::vector<std::string> m_Switches;
    WindowEnd m_End;
};

class ProgramWindowTest : public ProgramRunTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override
    {
        if (!m_Display.Start(m_Scratch.GetPath())) GTEST_SKIP() << "Xvfb cannot start here";
    }

    ChildProcess::Environment MakeDisplayEnvironment() const
    {
        ChildProcess::Environment environment = MakeEnvironment();
        environment["DISPLAY"] = m_Display.GetName();
        return environment;
    }

    // The X identifier of the program's window once it is shown.
    std::optional<std::string> WaitForWindow() { return m_Display.WaitForWindow(m_Program, "TARN", kStartTimeout); }

    // The frame loop reports once it has measured a few presented frames:
    // the window is in use from then on.
    bool WaitForPresentedFrames()
    {
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (std::chrono::steady_clock::now() < deadline && m_Program.IsRunning()) {
            if (m_Program.ReadErrors().find("> Renderer: presents ") != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    VirtualDisplay m_Display;
};

TEST_P(ProgramWindowTest, EndsThroughItsNormalShutdown)
{
    const WindowCase& entry = GetParam();
    // SDL's X11 start-up now and then fails on a heavily loaded virtual
    // server and SDL moves on to its offscreen driver; such a run says
    // nothing about how the window ends, so it is started again.
    std::optional<std::string> window;
    for (int attempt = 0; attempt < 3 && !window; ++attempt) {
        m_Program.Kill();
        ASSERT_TRUE(StartProgram(MakeDisplayEnvironment(), entry.m_Switches));
        window = WaitForWindow();
        if (!window && m_Program.ReadErrors().find("> SimpleWindow: no display") == std::string::npos) break;
    }
    ASSERT_TRUE(window) << "no window appeared\n" << m_Program.ReadErrors();
    ASSERT_TRUE(WaitForPresentedFrames()) << "no frames were presented\n" << m_Program.ReadErrors();

    if (entry.m_End == WindowEnd::kClosedByAnotherClient) {
        ASSERT_TRUE(m_Display.RunXdotool({"windowclose", *window})) << "xdotool could not close the window";
    } else {
        m_Program.Signal(SIGTERM);
    }

    const std::optional<int> code = WaitForExit(kEndTimeout, "after its window went away");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << m_Program.ReadErrors();
    const std::string output = m_Program.ReadOutput();
    EXPECT_NE(output.find("shutdown!\n"), std::string::npos) << output;
    EXPECT_NE(output.find("exit ok!\n"), std::string::npos) << output;

    // A window another program destroyed is said in one line; the X errors
    // and the graphics context's failures that follow while the program
    // closes down are details an ordinary log leaves out.
    if (entry.m_End == WindowEnd::kClosedByAnotherClient) {
        const std::string errors = m_Program.ReadErrors();
        const std::string gone = "> SimpleWindow: the window was destroyed by another program\n";
        EXPECT_NE(errors.find(gone), std::string::npos) << errors;
        EXPECT_EQ(errors.find(gone), errors.rfind(gone)) << errors;
        for (const char* detail : {"> SimpleWindow: X error", "AcquireContext failed", "ReleaseContext failed"}) {
            EXPECT_EQ(errors.find(detail), std::string::npos) << detail << "\n" << errors;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramWindowTest,
    ::testing::Values(WindowCase{"FramedWindowClosedByAnotherClient", {"-w"}, WindowEnd::kClosedByAnotherClient},
                      WindowCase{"FullScreenWindowClosedByAnotherClient", {}, WindowEnd::kClosedByAnotherClient},
                      WindowCase{"Terminated", {"-w"}, WindowEnd::kTerminated}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.m_Name; });

} // namespace
} // namespace tarn_program_test
