/*
 * Checks the headless harness from outside. One test boots the game script and steps it through
 * plain frames and catch-up passes; the other shows that an environment variable chooses the data
 * folder and that the working directory changes only while the harness lives.
 */
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace {

using tarn_test::HeadlessHarness;

TEST(HeadlessHarnessTest, BootsTheScriptHostOnTheBundledDataAndRunsTheGameScript)
{
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    harness.StepFrames(600);
    harness.StepCatchUps(60);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

TEST(HeadlessHarnessTest, RunsInTheFolderThatTarnDataNamesAndLeavesItAfterwards)
{
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarn-headless-data";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(setenv("TARN_DATA", folder.c_str(), 1), 0);
    {
        // The variable wins over the folder passed in, and it has to be set before this
        // constructor runs.
        HeadlessHarness harness(TARN_DATA_DIR);
        EXPECT_EQ(harness.GetDataFolder(), folder);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder));
        EXPECT_FALSE(harness.BootScriptHostWithin(5)) << "the folder holds no scripts";
    }
    unsetenv("TARN_DATA");
    // The inner scope has destroyed the harness, so the folder is no longer the working directory
    // when it is deleted.
    EXPECT_EQ(std::filesystem::current_path(), before);
    std::filesystem::remove_all(folder);
}

} // namespace
