/*
 * Exercises file deletion, sizes, timestamps and free space of ClientStorage on a real temporary
 * folder. The fixture points TARN_HOME at a "home" subfolder that does not exist until the first
 * write makes it. Files go in through the storage itself, and std::filesystem then shows what is
 * really on disk. Collected warnings tell a refused name from a file that is merely absent. The
 * environment belongs to the whole process, so these tests must not share it with tests on other
 * threads.
 */
#include "middleware/client/ClientStorage.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

namespace fs = std::filesystem;

// A temporary folder whose "home" subfolder is the storage folder (named by
// TARN_HOME), so that escapes into the parent can be seen.
class ClientStorageFileInfoTest : public ::testing::Test {
protected:
    // The storage is built before TARN_HOME is set; this works because it looks its folder up when
    // used, not when built.
    ClientStorageFileInfoTest() : m_Storage([this](const char* text) { m_Warnings.emplace_back(text); })
    {
        std::string pattern = (fs::temp_directory_path() / "tarn-storage-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so afterwards the pattern holds the real
        // path.
        if (::mkdtemp(pattern.data())) m_Sandbox = pattern;
        m_Home = m_Sandbox / "home";
        // Copied, because the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv("TARN_HOME")) m_OldHome = old;
        ::setenv("TARN_HOME", m_Home.c_str(), 1);
    }
    ~ClientStorageFileInfoTest() override
    {
        if (m_OldHome) {
            ::setenv("TARN_HOME", m_OldHome->c_str(), 1);
        } else {
            ::unsetenv("TARN_HOME");
        }
        // With an error code, remove_all reports a failure without throwing out of the destructor.
        std::error_code error;
        fs::remove_all(m_Sandbox, error);
    }

    bool Write(const char* name, const std::string& contents)
    {
        return m_Storage.FileWrite(name, contents.data(), static_cast<std::int32_t>(contents.size()));
    }

    fs::path m_Sandbox;
    fs::path m_Home;
    std::optional<std::string> m_OldHome;
    std::vector<std::string> m_Warnings;
    ClientStorage m_Storage;
};

TEST_F(ClientStorageFileInfoTest, DeleteRemovesOnlyExistingFilesInsideTheFolder)
{
    ASSERT_TRUE(Write("TARN\\REPLAY01.INF", "replay"));
    ASSERT_TRUE(Write("outside", "keep"));
    // This copy stands exactly where "../outside" would lead from the storage folder.
    fs::copy_file(m_Home / "outside", m_Sandbox / "outside");

    EXPECT_TRUE(m_Storage.FileDelete("TARN/REPLAY01.INF"));
    EXPECT_FALSE(fs::exists(m_Home / "TARN" / "REPLAY01.INF"));
    EXPECT_TRUE(fs::is_directory(m_Home / "TARN"));
    // The second delete finds nothing: false, but no warning, since the name itself is valid.
    EXPECT_FALSE(m_Storage.FileDelete("TARN\\REPLAY01.INF"));
    // A folder is not a file.
    EXPECT_FALSE(m_Storage.FileDelete("TARN"));
    EXPECT_TRUE(fs::is_directory(m_Home / "TARN"));
    EXPECT_TRUE(m_Warnings.empty());

    // Refused names warn once each. The second one would climb from TARN to home and then to the
    // sandbox.
    for (const char* name : {"../outside", "TARN\\..\\..\\outside", "/outside", ""}) {
        m_Warnings.clear();
        EXPECT_FALSE(m_Storage.FileDelete(name)) << name;
        EXPECT_EQ(m_Warnings.size(), 1u) << name;
    }
    EXPECT_TRUE(fs::exists(m_Sandbox / "outside"));
    EXPECT_TRUE(fs::exists(m_Home / "outside"));
}

TEST_F(ClientStorageFileInfoTest, SizeAndTimestampOfStoredFiles)
{
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(Write("TARN\\profile.dat", std::string(300, 'p')));
    ASSERT_TRUE(Write("TARN/empty.bin", ""));

    EXPECT_EQ(m_Storage.GetFileSize("TARN/profile.dat"), 300);
    EXPECT_EQ(m_Storage.GetFileSize("TARN\\empty.bin"), 0);
    EXPECT_EQ(m_Storage.GetFileSize("TARN/missing.dat"), 0);
    EXPECT_EQ(m_Storage.GetFileSize("TARN"), 0);
    // This path leads out and back to the existing 300-byte file, so 0 means the name was refused,
    // not that the file is missing.
    EXPECT_EQ(m_Storage.GetFileSize("../home/TARN/profile.dat"), 0);

    const std::int64_t stamp = m_Storage.GetFileTimestamp("TARN\\profile.dat");
    // The margins allow for coarse file times and a slow run, yet still catch a wrong epoch or
    // unit.
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, before + 600);
    EXPECT_EQ(m_Storage.GetFileTimestamp("TARN/missing.dat"), 0);
}

TEST_F(ClientStorageFileInfoTest, AvailableBytesComeFromTheFoldersFileSystem)
{
    // The folder does not exist before the first write: its parent answers.
    ASSERT_FALSE(fs::exists(m_Home));
    const std::optional<std::uint64_t> before = m_Storage.GetAvailableBytes();
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(*before, 0u);
    // The write creates the folder, so the next query no longer depends on the parent.
    ASSERT_TRUE(Write("x", "1"));
    EXPECT_TRUE(m_Storage.GetAvailableBytes().has_value());
}

TEST_F(ClientStorageFileInfoTest, NoStorageFolderGivesNoAvailableBytes)
{
    // The fixture restores only TARN_HOME; these two are put back by hand below.
    std::optional<std::string> oldHome;
    std::optional<std::string> oldData;
    if (const char* value = std::getenv("HOME")) oldHome = value;
    if (const char* value = std::getenv("XDG_DATA_HOME")) oldData = value;
    ::unsetenv("TARN_HOME");
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // EXPECT rather than ASSERT, so that a failure still reaches the restoring lines.
    EXPECT_FALSE(m_Storage.GetAvailableBytes().has_value());
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
    if (oldData) ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
}

} // namespace
} // namespace middleware::client
