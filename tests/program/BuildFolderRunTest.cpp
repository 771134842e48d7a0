// The built program started the way `scripts/run` starts it: from its build
// folder, on the bundled data the build links beside it (no TARN_DATA), with
// a user folder it has never seen and the ordinary debug log. A user then
// confirms through the menus to a match and ends the program with SIGTERM.
// Every other run of the program names its data folder; this one proves
// that the build's layout and the file opener's confinement agree.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "VirtualDisplay.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_program_test {
namespace {

using namespace std::chrono_literals;

// The sanitizer build starts slowly; bounds, not expectations.
constexpr auto kStartTimeout = 90s;
constexpr auto kMenuTimeout = 120s;
constexpr auto kEndTimeout = 30s;

// The stage's sound bank: loaded once the match is set up, and only then.
constexpr const char* kMatchStarted = "> WwiseBank: load start: bg00\n";

class BuildFolderRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Make("tarn-build-folder-run"));
        if (!m_Display.Start(m_Folder.GetPath())) GTEST_SKIP() << "Xvfb cannot start here";
    }

    // What the README's run gives the program, on a virtual display: no data
    // folder named, a fresh user folder, no log switches.
    ChildProcess::Environment MakeEnvironment() const
    {
        return {{"TARN_DATA", std::nullopt},
                {"TARN_LOG", std::nullopt},
                {"TARN_HOME", (m_Folder.GetPath() / "home").string()},
                {"DISPLAY", m_Display.GetName()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt},
                {"SDL_AUDIODRIVER", "dummy"},
                // The GL driver keeps memory until exit.
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    bool HasError(const char* text) const { return m_Program.ReadErrors().find(text) != std::string::npos; }

    // Presses Enter, player 1's confirm, about once a second until the match
    // is set up or the bound passes.
    bool ConfirmUntilTheMatch(const std::string& window)
    {
        const auto deadline = std::chrono::steady_clock::now() + kMenuTimeout;
        while (std::chrono::steady_clock::now() < deadline && m_Program.IsRunning()) {
            if (HasError(kMatchStarted)) return true;
            m_Display.RunXdotool({"windowfocus", "--sync", window});
            m_Display.RunXdotool({"key", "--delay", "100", "Return"});
            std::this_thread::sleep_for(1s);
        }
        return HasError(kMatchStarted);
    }

    TemporaryFolder m_Folder;
    VirtualDisplay m_Display;
    ChildProcess m_Program;
};

TEST_F(BuildFolderRunTest, PlaysFromItsBuildFolderAndEndsInOrder)
{
    // SDL's X11 start-up now and then fails on a heavily loaded virtual
    // server and SDL moves on to its offscreen driver, where no key arrives:
    // such a start is made again.
    std::optional<std::string> window;
    for (int attempt = 0; attempt < 3 && !window; ++attempt) {
        m_Program.Kill();
        ASSERT_TRUE(m_Program.Start({TARN_PROGRAM}, MakeEnvironment(), m_Folder.GetPath()));
        window = m_Display.WaitForWindow(m_Program, "TARN", kStartTimeout);
        if (!window && !HasError("> SimpleWindow: no display")) break;
    }
    ASSERT_TRUE(window) << "no window appeared\n" << m_Program.ReadOutput() << m_Program.ReadErrors();

    ASSERT_TRUE(ConfirmUntilTheMatch(*window)) << "confirms did not lead to a match\n" << m_Program.ReadErrors();

    m_Program.Signal(SIGTERM);
    const std::optional<int> status = m_Program.Wait(kEndTimeout);
    if (!status) m_Program.Kill();
    ASSERT_TRUE(status) << "the program did not end after SIGTERM\n" << m_Program.ReadErrors();
    ASSERT_TRUE(WIFEXITED(*status)) << "died of signal " << WTERMSIG(*status) << "\n" << m_Program.ReadErrors();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << m_Program.ReadErrors();
    const std::string output = m_Program.ReadOutput();
    EXPECT_NE(output.find("shutdown!\n"), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("exit ok!\n")) << output;

    // Nothing refused, nothing fatal, and none of the lines that only a
    // developer reads on an ordinary start: the players' action words (the
    // confirms above changed them), the storage's failure lines of the files
    // a first start does not find, on neither output.
    const std::string errors = m_Program.ReadErrors();
    for (const char* text : {"OpenFile: refused", "ScriptFatalExit", "fatal", "Lua Trace Table", "[TeamAppendMember]",
                             "OnlineTeam up select", "off the game thread", "> Input:", "Occurred Error"}) {
        EXPECT_EQ(errors.find(text), std::string::npos) << text << "\n" << errors;
    }
    EXPECT_EQ(output.find("Occurred Error"), std::string::npos) << output;
    // A first start: no profile yet, said once, and the defaults used.
    EXPECT_NE(errors.find("> ProfileStorage: no profile yet, defaults used\n"), std::string::npos) << errors;
}

} // namespace
} // namespace tarn_program_test
