/*
 * Runs ClientStorage on a real folder and checks listing, reading, writing, the names it refuses
 * and where its folder comes from. The fixture points TARN_HOME at a subfolder of a fresh sandbox,
 * so one recursive listing shows both leftovers inside the folder and anything written beside it.
 * Failures are checked in the return value and in the warnings, whose number tells a refusal from
 * a file that is simply absent. The tests without the fixture set the environment through
 * ScopedVariable, which puts it back at the end of its scope.
 */
#include "middleware/client/ClientStorage.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/client/Client.h"

namespace middleware::client {
namespace {

namespace fs = std::filesystem;

// Sets or removes one environment variable and restores it afterwards.
class ScopedVariable {
public:
    // A null value removes the variable, while "" sets it to empty. Only the name's pointer is
    // kept, so the name must outlive this object; the callers pass literals.
    ScopedVariable(const char* name, const char* value) : m_Name(name)
    {
        // Copied before the change below, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) m_Old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (m_Old) {
            ::setenv(m_Name, m_Old->c_str(), 1);
        } else {
            ::unsetenv(m_Name);
        }
    }

private:
    const char* m_Name;
    // Empty optional: the variable did not exist before and is removed again, which is not the
    // same as setting it to "".
    std::optional<std::string> m_Old;
};

// A temporary folder; the storage folder is its "home" subfolder, named by
// TARN_HOME, so that escapes into the parent can be seen.
class ClientStorageTest : public ::testing::Test {
protected:
    ClientStorageTest()
        : m_Sandbox(MakeSandbox()), m_Home(m_Sandbox / "home"),
          m_HomeVariable("TARN_HOME", m_Home.c_str()),
          m_Storage([this](const char* text) { m_Warnings.emplace_back(text); })
    {
    }
    ~ClientStorageTest() override
    {
        // The body runs before the members are destroyed, so TARN_HOME still names the sandbox
        // while it is removed.
        std::error_code error;
        fs::remove_all(m_Sandbox, error);
    }

    static fs::path MakeSandbox()
    {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and
        // not a literal.
        std::string pattern = (fs::temp_directory_path() / "tarn-storage-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }

    bool Write(const char* name, const std::string& contents)
    {
        return m_Storage.FileWrite(name, contents.data(), static_cast<std::int32_t>(contents.size()));
    }

    std::string Read(const char* name, std::int32_t size)
    {
        // The buffer starts at the full requested size and is then cut to the count FileRead
        // returns. Asking for 100 bytes of a 10-byte file gives 10 characters, and a missing file
        // gives "".
        std::string buffer(static_cast<std::size_t>(size), '\0');
        buffer.resize(static_cast<std::size_t>(m_Storage.FileRead(name, buffer.data(), size)));
        return buffer;
    }

    // Every path under the sandbox, relative to it.
    std::vector<std::string> ListSandbox() const
    {
        std::vector<std::string> paths;
        // Folders are entries too, so a file "home/tarn/x" also brings "home" and "home/tarn".
        for (const auto& entry : fs::recursive_directory_iterator(m_Sandbox)) {
            paths.push_back(entry.path().lexically_relative(m_Sandbox).string());
        }
        // Directory iteration has no fixed order, so the lists are sorted before they are
        // compared.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The order of these members matters, as they are initialized from top to bottom: the home
    // path needs the sandbox, and the variable needs the home path. The warnings come before the
    // storage whose callback fills them, so they also outlive it.
    fs::path m_Sandbox;
    fs::path m_Home;
    ScopedVariable m_HomeVariable;
    std::vector<std::string> m_Warnings;
    ClientStorage m_Storage;
};

TEST_F(ClientStorageTest, WrittenFilesAreListedSortedWithSizesAndReadBack)
{
    ASSERT_TRUE(Write("tarn/input.config", "controller"));
    ASSERT_TRUE(Write("TARN\\progress.bin", "progress!"));
    ASSERT_TRUE(Write("top", ""));

    // Three files, though two folders were made as well: folders do not count.
    ASSERT_EQ(m_Storage.GetFileCount(), 3);
    struct Expected {
        const char* name;
        std::int32_t size;
    };
    // Both separators mean a folder; listings spell it "/". Byte order puts
    // upper case first.
    const Expected expected[] = {{"TARN/progress.bin", 9}, {"tarn/input.config", 10}, {"top", 0}};
    for (std::int32_t i = 0; i < 3; ++i) {
        // Starts at -1, so that the 0 expected for "top" must have been written by the call.
        std::int32_t size = -1;
        EXPECT_EQ(m_Storage.GetFileNameAndSize(i, size), expected[i].name);
        EXPECT_EQ(size, expected[i].size);
    }
    // Index 3 is one past the end: the name is empty and the size is set to 0 rather than left at
    // -1.
    std::int32_t size = -1;
    EXPECT_EQ(m_Storage.GetFileNameAndSize(3, size), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(m_Storage.GetFileNameAndSize(-1, size), "");

    EXPECT_EQ(Read("tarn/input.config", 10), "controller");
    EXPECT_EQ(Read("TARN/progress.bin", 9), "progress!");
    // A smaller buffer gets the first bytes; a larger one the whole file.
    EXPECT_EQ(Read("tarn/input.config", 4), "cont");
    EXPECT_EQ(Read("tarn/input.config", 100), "controller");
    // A missing file reads as nothing and, as the next check shows, without a warning.
    EXPECT_EQ(Read("tarn/missing", 10), "");
    EXPECT_TRUE(m_Warnings.empty());
}

TEST_F(ClientStorageTest, AWriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    // The first version has 27 bytes and the second 6. Writing over the old file without cutting
    // it would leave 21 old bytes, which the 100-byte read would reveal.
    ASSERT_TRUE(Write("tarn/input.config", "a much longer first version"));
    ASSERT_TRUE(Write("tarn/input.config", "second"));
    EXPECT_EQ(Read("tarn/input.config", 100), "second");
    EXPECT_EQ(ListSandbox(), (std::vector<std::string>{"home", "home/tarn", "home/tarn/input.config"}));
}

TEST_F(ClientStorageTest, LeftoverTemporaryFilesAreNotListed)
{
    fs::create_directories(m_Home / "tarn");
    // The stream is a temporary object, so the file is flushed and closed at the end of this
    // statement, before the storage looks at the folder.
    std::ofstream(m_Home / "tarn" / ".tarn-write-Ab12Cd") << "half a file";
    ASSERT_TRUE(Write("tarn/input.config", "whole"));
    EXPECT_EQ(m_Storage.GetFileCount(), 1);
}

// The lobby connection keeps its sign-in keys and the program's own
// service's database in the storage folder's "lobby" folder: they are not
// stored files, so no listing shows them and no name reaches them.
TEST_F(ClientStorageTest, TheLobbyConnectionsFolderIsNeitherListedNorReachable)
{
    fs::create_directories(m_Home / "lobby");
    std::ofstream(m_Home / "lobby" / "127.0.0.1_47650.account") << "key";
    std::ofstream(m_Home / "lobby" / "lobby.sqlite3") << "database";
    // Only a leading "lobby" folder is reserved; the same word deeper in a name is an ordinary
    // file.
    ASSERT_TRUE(Write("tarn/lobby", "a stored file may still be named so"));
    EXPECT_EQ(m_Storage.GetFileCount(), 1);
    EXPECT_FALSE(Write("lobby/127.0.0.1_47650.account", "overwritten"));
    EXPECT_FALSE(Write("lobby\\lobby.sqlite3", "overwritten"));
    EXPECT_EQ(Read("lobby/lobby.sqlite3", 100), "");
    EXPECT_FALSE(m_Storage.FileDelete("lobby/lobby.sqlite3"));
    EXPECT_TRUE(fs::exists(m_Home / "lobby" / "lobby.sqlite3"));
    // Two writes, one read and one delete were refused, with one warning each; the listing adds
    // none.
    EXPECT_EQ(m_Warnings.size(), 4u);
}

// A crash between the write of the temporary file and its rename leaves it
// behind; the next run removes it when it first uses the folder.
TEST_F(ClientStorageTest, TemporaryFilesOfAnEarlierCrashAreRemovedWhenTheFolderIsFirstUsed)
{
    fs::create_directories(m_Home / "tarn" / "TARN");
    std::ofstream(m_Home / "tarn" / ".tarn-write-Ab12Cd") << "half a file";
    std::ofstream(m_Home / "tarn" / "TARN" / ".tarn-write-Xy34Zw") << "half another";
    std::ofstream(m_Home / "tarn" / "TARN" / "profile.dat") << "whole";

    // This read is the first use of the folder and so triggers the removal, which must spare the
    // finished file beside the leftovers.
    EXPECT_EQ(Read("tarn/TARN/profile.dat", 16), "whole");
    EXPECT_EQ(ListSandbox(), (std::vector<std::string>{"home", "home/tarn", "home/tarn/TARN",
                                                       "home/tarn/TARN/profile.dat"}));
    // One warning for each leftover, including the one in the nested folder.
    EXPECT_EQ(m_Warnings.size(), 2u);
    for (const std::string& warning : m_Warnings) {
        EXPECT_NE(warning.find("removed the unfinished write"), std::string::npos) << warning;
    }
}

TEST_F(ClientStorageTest, NamesOutsideTheFolderAreRefusedWithAWarning)
{
    // Names are judged by their form, not only by where they lead: "tarn/./x" would stay inside
    // the folder and is still refused. The last one is given its length, as the constructor would
    // otherwise stop at the zero byte.
    const std::string names[] = {
        "",          "/etc/passwd", "\\abs",       "../escape", "tarn/../../escape", "tarn\\..\\..\\escape",
        "tarn/./x",  "tarn//x",     "tarn/",       "..",        ".tarn-write-x",      std::string("a\0b", 3),
    };
    for (const std::string& name : names) {
        m_Warnings.clear();
        EXPECT_FALSE(m_Storage.FileWrite(name, "x", 1)) << name;
        char buffer[4];
        EXPECT_EQ(m_Storage.FileRead(name, buffer, sizeof buffer), 0) << name;
        // One warning from the write and one from the read. ASSERT guards the indexing below.
        ASSERT_EQ(m_Warnings.size(), 2u) << name;
        EXPECT_NE(m_Warnings[0].find("refused"), std::string::npos) << m_Warnings[0];
    }
    // Nothing was made, inside the folder or beside it.
    EXPECT_TRUE(ListSandbox().empty());
}

TEST_F(ClientStorageTest, AFailedWriteAnswersFalseAndKeepsNoTemporaryFile)
{
    // A folder stands where the file should be: the rename fails.
    fs::create_directories(m_Home / "tarn" / "input.config");
    EXPECT_FALSE(Write("tarn/input.config", "data"));
    ASSERT_EQ(m_Warnings.size(), 1u);
    EXPECT_NE(m_Warnings[0].find("cannot write"), std::string::npos) << m_Warnings[0];
    // The folder in the way is still there and no temporary file stands beside it.
    EXPECT_EQ(ListSandbox(), (std::vector<std::string>{"home", "home/tarn", "home/tarn/input.config"}));

    // A file stands where a folder should be.
    m_Warnings.clear();
    std::ofstream(m_Home / "file") << "x";
    // "file" is a regular file, so no folder of that name can be made to hold "inner".
    EXPECT_FALSE(Write("file/inner", "data"));
    EXPECT_EQ(m_Warnings.size(), 1u);
}

TEST_F(ClientStorageTest, BadBuffersAreRefused)
{
    EXPECT_FALSE(m_Storage.FileWrite("tarn/x", nullptr, 4));
    EXPECT_FALSE(m_Storage.FileWrite("tarn/x", "abc", -1));
    // The file must exist, so that the zeros below come from the bad buffer or size and not from a
    // missing file.
    ASSERT_TRUE(Write("tarn/x", "abc"));
    EXPECT_EQ(m_Storage.FileRead("tarn/x", nullptr, 3), 0);
    char buffer[3];
    EXPECT_EQ(m_Storage.FileRead("tarn/x", buffer, 0), 0);
    EXPECT_EQ(m_Storage.FileRead("tarn/x", buffer, -5), 0);
}

TEST(ClientStorageFolderTest, FolderComesFromTarnHomeThenXdgDataHomeThenHome)
{
    struct Case {
        const char* tarnHome;
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // TARN_HOME is used as it stands, while the other two get a subfolder added. An empty variable
    // counts as unset, so the second row falls through to "/x/data" and gives "/x/data/tarn".
    const Case cases[] = {
        {"/t/home", "/x/data", "/h", "/t/home"},
        {"", "/x/data", "/h", "/x/data/tarn"},
        {nullptr, "/x/data", "/h", "/x/data/tarn"},
        {nullptr, "relative/data", "/h", "/h/.local/share/tarn"}, // relative XDG paths are invalid
        {nullptr, "", "/h", "/h/.local/share/tarn"},
        {nullptr, nullptr, "/h", "/h/.local/share/tarn"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // These live for one round of the loop, so no case sees the values of the one before.
        ScopedVariable tarnHome("TARN_HOME", c.tarnHome);
        ScopedVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(ClientStorage::GetStorageFolder().string(), c.expected)
            << (c.tarnHome ? c.tarnHome : "-") << " " << (c.xdgDataHome ? c.xdgDataHome : "-");
    }
}

TEST(ClientStorageFolderTest, WithoutAFolderEveryOperationFails)
{
    ScopedVariable tarnHome("TARN_HOME", nullptr);
    ScopedVariable xdg("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    std::vector<std::string> warnings;
    ClientStorage storage([&warnings](const char* text) { warnings.emplace_back(text); });
    EXPECT_EQ(storage.GetFileCount(), 0);
    EXPECT_FALSE(storage.FileWrite("tarn/x", "a", 1));
    // The two calls together give a single warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no storage folder"), std::string::npos);
}

TEST(ClientStorageServiceTest, TheClientsStorageReportsThroughTheWarningHook)
{
    ScopedVariable tarnHome("TARN_HOME", "/nonexistent-tarn-home");
    // The hook's lambda captures nothing, so it can only reach a variable with static storage.
    // Clearing it keeps a repeated run from counting old warnings.
    static std::vector<std::string> warnings;
    warnings.clear();
    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char* text) { warnings.emplace_back(text); });
    // The name is refused, so it does not matter that the folder does not exist.
    EXPECT_FALSE(client.Storage().FileWrite("../x", "a", 1));
    // The client is shared by the whole process; without this, later warnings would still land in
    // this test's list.
    client.SetWarningMessageHook(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"../x\""), std::string::npos) << warnings[0];
}

} // namespace
} // namespace middleware::client
