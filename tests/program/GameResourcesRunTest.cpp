// The built program preparing the game's resources on the bundled data, on
// SDL's offscreen video driver.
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
constexpr auto kRunTimeout = 120s;

class GameResourcesRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.Make("tarn-resources-run")); }

    // Runs the fixture's script on the bundled data without the files
    // named; its exit code.
    std::optional<int> RunWithout(const std::string& removed)
    {
        const std::filesystem::path data = CopyBundledData(m_Folder.GetPath() / "data", "resources_ready");
        if (!removed.empty()) std::filesystem::remove(data / removed);
        return RunToExit(m_Program, OffscreenEnvironment(data, m_Folder.GetPath() / "home"), m_Folder.GetPath(),
                         kRunTimeout, "resources_ready");
    }

    bool HadNoDevice() const
    {
        return m_Program.ReadOutput().find("exit HdDeviceStatus_NotAvailable!") != std::string::npos;
    }

    TemporaryFolder m_Folder;
    ChildProcess m_Program;
};

TEST_F(GameResourcesRunTest, TheBundledResourcesBecomeReady)
{
    const std::optional<int> code = RunWithout("");
    ASSERT_TRUE(code);
    if (HadNoDevice()) GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    EXPECT_EQ(*code, 0) << m_Program.ReadErrors();
}

TEST_F(GameResourcesRunTest, WithoutTheImagePositionFileTheResourcesNeverBecomeReady)
{
    const std::optional<int> code = RunWithout("ui/image_position.lua");
    ASSERT_TRUE(code);
    if (HadNoDevice()) GTEST_SKIP() << "no OpenGL context on SDL's offscreen driver";
    EXPECT_EQ(*code, 1);
    const std::string errors = m_Program.ReadErrors();
    EXPECT_NE(errors.find("> GameScripter: the game script's main returned"), std::string::npos) << errors;
    EXPECT_NE(errors.find("cannot load ui/image_position.lua"), std::string::npos) << errors;
}

} // namespace
} // namespace tarn_program_test
