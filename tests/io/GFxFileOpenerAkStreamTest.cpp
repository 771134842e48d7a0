/*
 * Tests which paths the opener accepts and what it reports for the rest. The fixture builds a
 * small data folder and makes it current, since the opener takes paths relative to it. Refused and
 * missing files alike come back as objects with an error code: access denied for absolute paths
 * and parent steps, file not found for the other failures.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/io/GFxFileOpenerAkStream.h"

namespace application {
namespace {

class GFxFileOpenerAkStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_ui_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        std::filesystem::create_directories("script");
        // Three of these names contain two dots without being a parent step, to show that only a
        // whole ".." component is refused.
        for (const char* path : {"script/main.lua", "a..b.lua", "script/x..", "..hidden"}) {
            std::FILE* file = std::fopen(path, "wb");
            std::fputs("x", file);
            std::fclose(file);
        }
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
};

TEST_F(GFxFileOpenerAkStreamTest, OpensOnlyRegularFilesInsideTheDataFolder)
{
    // Asserted, because without the pipe its case would pass merely as a missing file.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const std::string outside = (m_Folder / "script/main.lua").string();
    struct Case {
        std::string m_Path;
        bool m_Valid;
        int m_Error;
    };
    // A parent step is refused even where the path would end inside the folder, as in
    // "script/../script/main.lua". A path one character over the limit counts as not found, not as
    // denied.
    const Case cases[] = {
        {"script/main.lua", true, GFile::kErrorNone},
        {"./script/main.lua", true, GFile::kErrorNone},
        {"script//main.lua", true, GFile::kErrorNone},
        {"a..b.lua", true, GFile::kErrorNone},
        {"script/x..", true, GFile::kErrorNone},
        {"..hidden", true, GFile::kErrorNone},
        {"missing.lua", false, GFile::kErrorFileNotFound},
        {"", false, GFile::kErrorFileNotFound},
        {"script", false, GFile::kErrorFileNotFound},
        {"pipe", false, GFile::kErrorFileNotFound}, // would block a reader
        {outside, false, GFile::kErrorAccessDenied}, // absolute, though inside
        {"/etc/passwd", false, GFile::kErrorAccessDenied},
        {"../x/script/main.lua", false, GFile::kErrorAccessDenied},
        {"script/../script/main.lua", false, GFile::kErrorAccessDenied},
        {"script/..", false, GFile::kErrorAccessDenied},
        {"..", false, GFile::kErrorAccessDenied},
        {std::string(GFxFileOpenerAkStream::kMaxPathLength + 1, 'a'), false, GFile::kErrorFileNotFound},
    };
    auto opener = GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityUiLoader);
    EXPECT_EQ(opener->GetPriority(), 49);
    for (const Case& c : cases) {
        // Cut to 40 characters so that the overlong path does not flood a failure message.
        SCOPED_TRACE(c.m_Path.substr(0, 40));
        halde::HdRefCountablePtr<GFile> file = opener->OpenFile(c.m_Path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->IsValid(), c.m_Valid);
        EXPECT_EQ(file->GetErrorCode(), c.m_Error);
        // The path comes back as it was given, without tidying: "script//main.lua" keeps its
        // double slash.
        EXPECT_EQ(file->GetFilePath(), c.m_Path);
        // The modify time is 0 even for files that open, so it says nothing about whether a file
        // exists.
        EXPECT_EQ(opener->GetFileModifyTime(c.m_Path), 0);
    }
}

TEST_F(GFxFileOpenerAkStreamTest, FilesCarryTheOpenersPriority)
{
    auto opener = GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents);
    halde::HdRefCountablePtr<GFile> file = opener->OpenFile("script/main.lua");
    // The priority is not part of the general file interface used here, hence the downcast to the
    // stream type that this opener creates.
    EXPECT_EQ(static_cast<GFileAkStream*>(file.Get())->GetPriority(), 48);
}

} // namespace
} // namespace application
