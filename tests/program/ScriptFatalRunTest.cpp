// The built program meeting a script error outside any protected call: the
// bundled data, with the match started on the title at once and one script
// broken, on SDL's offscreen video driver. Whichever state raised the error
// (a fighter's or the stage's bank, the AI's environment), the program
// reports it, stops through its shutdown and exits with 1.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "TemporaryFolder.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_program_test {
namespace {

using namespace std::chrono_literals;

// The sanitizer build starts slowly and the battle loads after the boot;
// a bound, not an expectation.
constexpr auto kRunTimeout = 120s;

// The error every broken script raises, as Lua words it.
constexpr const char* kIndexError = "attempt to index local 'missing'";

// Appended to "script/main.lua": the game's main runs as it is, and the
// first frame on the title starts the match as the first user's confirm
// does (start_battle), so that a run reaches the battle without input.
// Every frame of the game script ends in a yield; the first one on the
// title starts the match and puts the ordinary yield back.
constexpr const char* kStartMatchAtOnce = R"(
local title_main = main
function main()
  local yield = coroutine.yield
  coroutine.yield = function(...)
    if TARN.IsSceneMode("title") then
      coroutine.yield = yield
      start_battle()
    end
    return yield(...)
  end
  title_main()
end
)";

struct BrokenScript {
    const char* m_Name;
    // A data file, the code appended to it, and the name its error
    // messages give the script.
    const char* m_File;
    const char* m_Appended;
    const char* m_ChunkName;
};

std::ostream& operator<<(std::ostream& out, const BrokenScript& script) { return out << script.m_Name; }

const BrokenScript kBrokenScripts[] = {
    // The fighters' bank: the first cell of the idle action, which both
    // bodies play from their first frame.
    {"FighterCell", "fighter/00.lua", "actions[1][1][3] = function(obj) local missing; missing.field = 1 end\n",
     "fighter/00.lua:"},
    // The stage's audience: the spectators' standing cell.
    {"StageObjectCell", "bg/bg00_object.lua", "actions[1][1][3] = function(obj) local missing; missing.field = 1 end\n",
     "bg/bg00_object.lua:"},
    // The computer player's script, which the AI environment runs when the
    // script host registers its libraries.
    {"AiScript", "script/ai.lua", "local missing; missing.field = 1\n", "script/ai.lua"},
    // The computer player's per-battle set-up, which runs once side 1's
    // fighter is in the fight.
    {"AiSetAvatar", "script/ai.lua", "function SetAvatar(own, opponent) local missing; missing.field = 1 end\n",
     "script/ai.lua"},
};

class ScriptFatalRunTest : public ::testing::TestWithParam<BrokenScript> {
protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.Make("tarn-fatal-run")); }

    // A copy of the bundled data that starts the match on the title, with
    // the script's code appended to its file; its path.
    std::filesystem::path MakeDataFolder(const BrokenScript& script) const
    {
        const std::filesystem::path data = CopyBundledData(m_Folder.GetPath() / "data");
        std::ofstream(data / "script/main.lua", std::ios::app) << "\n" << kStartMatchAtOnce;
        std::ofstream(data / script.m_File, std::ios::app) << "\n" << script.m_Appended;
        return data;
    }

    // The program's exit code, or nullopt (with a failure) when it hung or
    // died of a signal.
    std::optional<int> RunOn(const std::filesystem::path& data)
    {
        return RunToExit(m_Program, OffscreenEnvironment(data, m_Folder.GetPath() / "home"), m_Folder.GetPath(),
                         kRunTimeout);
    }

    TemporaryFolder m_Folder;
    ChildProcess m_Program;
};

TEST_P(ScriptFatalRunTest, AScriptErrorEndsTheProgramThroughItsShutdownWithOne)
{
    const BrokenScript& script = GetParam();
    const std::optional<int> code = RunOn(MakeDataFolder(script));
    ASSERT_TRUE(code);
    const std::string output = m_Program.ReadOutput();
    if (output.find("exit HdDeviceStatus_NotAvailable!") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    }
    const std::string errors = m_Program.ReadErrors();
    EXPECT_EQ(*code, 1) << errors;

    // The broken script's own error, reported once, then the stop.
    const std::size_t report = errors.find(kIndexError);
    ASSERT_NE(report, std::string::npos) << errors;
    EXPECT_EQ(report, errors.rfind(kIndexError)) << errors;
    const std::size_t line = errors.rfind('\n', report) + 1;
    EXPECT_NE(errors.substr(line, report - line).find(script.m_ChunkName), std::string::npos) << errors;
    EXPECT_EQ(errors.rfind("lua error:\n", report) + std::string_view("lua error:\n").size(), line) << errors;
    const std::size_t stop = errors.find("> ScriptFatalExit: a fatal script error stops the program\n");
    ASSERT_NE(stop, std::string::npos) << errors;
    EXPECT_LT(report, stop) << errors;
    EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;

    // The shutdown ran in full, in its order.
    const std::size_t shutdown = output.find("shutdown!\n");
    ASSERT_NE(shutdown, std::string::npos) << output;
    EXPECT_LT(shutdown, output.find("exit ok!\n")) << output;
    EXPECT_TRUE(output.ends_with("exit ok!\n")) << output;
    EXPECT_NE(errors.find("> OnlineMatchingImpl: JoinWorkerThread"), std::string::npos) << errors;
}

// A game thread held in native code: a quit request (SIGTERM) cannot reach
// the shutdown, and the program, instead of waiting for ever, names the
// stuck thread and ends with 1. The game script opens the one path that the
// test build of the program holds for ever (no script limit reaches a
// native call), which says so on standard error once the thread is held.
constexpr const char* kStuckMain = R"(
function main()
  for _ = 1, 5 do coroutine.yield() end
  dofile('held-for-ever.lua')
  while true do coroutine.yield() end
end
)";

TEST(StuckGameThreadRunTest, AQuitRequestEndsAProgramWhoseGameThreadIsStuckWithOne)
{
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Make("tarn-stuck-run"));
    const std::filesystem::path data = CopyBundledData(folder.GetPath() / "data");
    std::ofstream(data / "script/main.lua", std::ios::app) << "\n" << kStuckMain;
    ChildProcess program;
    ASSERT_TRUE(program.Start({TARN_HELD_PATH_PROGRAM}, OffscreenEnvironment(data, folder.GetPath() / "home"),
                              folder.GetPath()));
    auto stuck = [&] { return program.ReadErrors().find("> held-for-ever: the thread is held\n") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (!stuck() && std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        std::this_thread::sleep_for(100ms);
    }
    if (program.ReadOutput().find("exit HdDeviceStatus_NotAvailable!") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    }
    if (!stuck()) program.Kill();
    ASSERT_TRUE(stuck()) << program.ReadErrors();
    program.Signal(SIGTERM);
    const std::optional<int> status = program.Wait(60s);
    if (!status) program.Kill();
    ASSERT_TRUE(status) << "the program did not end\n" << program.ReadErrors();
    ASSERT_TRUE(WIFEXITED(*status)) << program.ReadErrors();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(program.ReadErrors().find("> Renderer: the game thread is stuck"), std::string::npos)
        << program.ReadErrors();
}

// An endless loop of the game script, even one inside pcall, ends with the
// script budget: one line, then the ordered stop with exit code 1.
constexpr const char* kEndlessMain = R"(
function main()
  for _ = 1, 5 do coroutine.yield() end
  while true do pcall(function() while true do end end) end
end
)";

TEST(EndlessScriptRunTest, AnEndlessGameScriptEndsWithTheBudgetAndTheOrderedStop)
{
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Make("tarn-endless-run"));
    const std::filesystem::path data = CopyBundledData(folder.GetPath() / "data");
    std::ofstream(data / "script/main.lua", std::ios::app) << "\n" << kEndlessMain;
    ChildProcess program;
    const std::optional<int> code =
        RunToExit(program, OffscreenEnvironment(data, folder.GetPath() / "home"), folder.GetPath(), kRunTimeout);
    ASSERT_TRUE(code);
    const std::string output = program.ReadOutput();
    if (output.find("exit HdDeviceStatus_NotAvailable!") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    }
    const std::string errors = program.ReadErrors();
    EXPECT_EQ(*code, 1) << errors;
    EXPECT_NE(errors.find("> LuaState: script ran too long ("), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("> ScriptFatalExit: a fatal script error stops the program\n"), std::string::npos) << errors;
    EXPECT_LT(output.find("shutdown!\n"), output.find("exit ok!\n")) << output;
    EXPECT_TRUE(output.ends_with("exit ok!\n")) << output;
}

// A movie that loops inside pcall when it loads would keep its loading
// thread busy, and the shutdown joins that thread: the budget ends the
// load, the movie is bad, and a quit request then ends the program through
// its shutdown.
TEST(EndlessScriptRunTest, AMovieThatLoopsAtLoadDoesNotHoldTheShutdown)
{
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Make("tarn-endless-movie"));
    const std::filesystem::path data = CopyBundledData(folder.GetPath() / "data");
    std::string title;
    {
        std::ifstream in(data / "ui/title.gfx");
        title.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(data / "ui/title.gfx") << "while true do pcall(function() while true do end end) end\n" << title;
    ChildProcess program;
    ASSERT_TRUE(program.Start({TARN_PROGRAM}, OffscreenEnvironment(data, folder.GetPath() / "home"), folder.GetPath()));
    auto ended = [&] { return program.ReadErrors().find("script ran too long") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (!ended() && std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        std::this_thread::sleep_for(100ms);
    }
    if (program.ReadOutput().find("exit HdDeviceStatus_NotAvailable!") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    }
    if (!ended()) program.Kill();
    ASSERT_TRUE(ended()) << program.ReadErrors();
    EXPECT_NE(program.ReadErrors().find("bad movie ui/title.gfx: chunk: "), std::string::npos) << program.ReadErrors();
    program.Signal(SIGTERM);
    const std::optional<int> status = program.Wait(60s);
    if (!status) program.Kill();
    ASSERT_TRUE(status) << "the program did not end\n" << program.ReadErrors();
    ASSERT_TRUE(WIFEXITED(*status)) << program.ReadErrors();
    EXPECT_EQ(program.ReadErrors().find("> Renderer: the game thread is stuck"), std::string::npos)
        << program.ReadErrors();
    EXPECT_TRUE(program.ReadOutput().ends_with("exit ok!\n")) << program.ReadOutput();
}

INSTANTIATE_TEST_SUITE_P(BundledData, ScriptFatalRunTest, ::testing::ValuesIn(kBrokenScripts),
                         [](const ::testing::TestParamInfo<BrokenScript>& info) { return info.param.m_Name; });

} // namespace
} // namespace tarn_program_test
