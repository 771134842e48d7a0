/*
 * Tests the stream-backed file object on real files in a temporary folder: opening, reading,
 * seeking, telling and its fixed answers for operations it does not support. The fixture makes the
 * folder current, so that the relative paths given to the opener resolve inside it. Most tests get
 * their file through the opener; one builds the stream directly to reach methods that the general
 * file interface is not used for.
 */
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/io/GFileAkStream.h"
#include "app/io/GFxFileOpenerAkStream.h"

namespace application {
namespace {

// A fresh folder made current for the test's life.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Previous = std::filesystem::current_path();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_ui_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
    }
    void TearDown() override
    {
        // The old folder is made current again first, so that the process is not left standing in
        // a removed one. The error_code overload keeps a failed removal from throwing.
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    static void WriteFile(const char* path, const std::string& bytes)
    {
        std::FILE* file = std::fopen(path, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    static halde::HdRefCountablePtr<GFile> Open(const std::string& path)
    {
        return GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents)->OpenFile(path);
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
};

using GFileAkStreamTest = DataFolderTest;

TEST_F(GFileAkStreamTest, MissingFileIsNotValid)
{
    halde::HdRefCountablePtr<GFile> file = Open("missing.lua");
    // Opening never yields null here: a missing file gives an object that carries the error,
    // answers length 0 and refuses reads with -1.
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->GetErrorCode(), GFile::kErrorFileNotFound);
    EXPECT_EQ(file->LGetLength(), 0);
    std::uint8_t buffer[4];
    EXPECT_EQ(file->Read(buffer, 4), -1);
    EXPECT_EQ(file->GetFilePath(), "missing.lua");
}

TEST_F(GFileAkStreamTest, OperationsOnAnOpenFile)
{
    WriteFile("data.bin", "0123456789abcdefghij"); // 20 bytes
    struct Case {
        const char* m_Name;
        // All results are widened to 64 bits so that one table serves every operation; the bool
        // ones are mapped to 1 and 0.
        std::function<std::int64_t(GFile&)> m_Operation;
        std::int64_t m_Result;
        std::int64_t m_PositionAfter; // by LTell
    };
    const Case cases[] = {
        {"fresh file starts at 0", [](GFile&) { return 0; }, 0, 0},
        {"LSeek from start returns 0", [](GFile& f) { return f.LSeek(10, GFile::kSeekFromStart); }, 0, 10},
        {"LSeek from current",
         [](GFile& f) {
             f.LSeek(4, GFile::kSeekFromStart);
             // 4 + 3 = 7, while the return value is 0 for success and not the new position.
             return f.LSeek(3, GFile::kSeekFromCurrent);
         },
         0, 7},
        {"LSeek from end", [](GFile& f) { return f.LSeek(-5, GFile::kSeekFromEnd); }, 0, 15},
        {"origin out of range does not move",
         [](GFile& f) {
             f.LSeek(6, GFile::kSeekFromStart);
             // The origin 5 is unknown, so the position stays at 6. The call still returns 0, so
             // only the position tells that nothing moved.
             return f.Seek(3, 5);
         },
         0, 6},
        {"Seek sign-extends its offset", [](GFile& f) { return f.Seek(-2, GFile::kSeekFromEnd); }, 0, 18},
        {"SkipBytes returns the distance moved",
         [](GFile& f) {
             f.LSeek(2, GFile::kSeekFromStart);
             // Unlike the seeks, this returns the distance: 5, going from 2 to 7.
             return f.SkipBytes(5);
         },
         5, 7},
        {"Read near the end returns fewer",
         [](GFile& f) {
             std::uint8_t buffer[8];
             f.LSeek(16, GFile::kSeekFromStart);
             // Only 20 - 16 = 4 bytes are left of the 8 asked for.
             return f.Read(buffer, 8);
         },
         4, 20},
        {"Write is refused", [](GFile& f) { return f.Write(reinterpret_cast<const std::uint8_t*>("x"), 1); }, -1, 0},
        {"bytes available cannot be told", [](GFile& f) { return f.BytesAvailable(); }, -1, 0},
        {"Flush fails", [](GFile& f) { return f.Flush() ? 1 : 0; }, 0, 0},
        {"not writable", [](GFile& f) { return f.IsWritable() ? 1 : 0; }, 0, 0},
        {"ChangeSize fails", [](GFile& f) { return f.ChangeSize(3) ? 1 : 0; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Each case opens the file anew, so positions do not carry over from one to the next.
        halde::HdRefCountablePtr<GFile> file = Open("data.bin");
        ASSERT_TRUE(file->IsValid());
        EXPECT_EQ(file->GetLength(), 20);
        EXPECT_EQ(c.m_Operation(*file), c.m_Result);
        EXPECT_EQ(file->LTell(), c.m_PositionAfter);
        EXPECT_EQ(file->Tell(), c.m_PositionAfter);
    }
}

TEST_F(GFileAkStreamTest, ReadReturnsTheFileBytes)
{
    WriteFile("text.lua", "hello, world");
    halde::HdRefCountablePtr<GFile> file = Open("text.lua");
    std::string text(32, '\0');
    const std::int32_t read = file->Read(reinterpret_cast<std::uint8_t*>(text.data()), 32);
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(read)), "hello, world");
    // At the end of the file a read gives 0, and after Close it gives -1, so a caller can tell the
    // two apart.
    EXPECT_EQ(file->Read(reinterpret_cast<std::uint8_t*>(text.data()), 32), 0);
    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->Read(reinterpret_cast<std::uint8_t*>(text.data()), 1), -1);
}

TEST_F(GFileAkStreamTest, LengthIsMeasuredAtOpen)
{
    WriteFile("growing.bin", "12345");
    auto* stream = new GFileAkStream("growing.bin", 48);
    // Adopts the reference that new created instead of adding one. The raw stream pointer stays
    // usable only as long as file holds the object.
    halde::HdRefCountablePtr<GFile> file(stream, halde::kAdoptRef);
    ASSERT_TRUE(stream->OpenForReading());
    // The last known position is the length until the first Tell.
    EXPECT_EQ(stream->GetLastKnownPosition(), 5);
    // The file grows to 10 bytes while open, yet both lengths below stay at the 5 measured by
    // OpenForReading.
    WriteFile("growing.bin", "1234567890");
    EXPECT_EQ(file->GetLength(), 5);
    EXPECT_EQ(file->LGetLength(), 5);
    EXPECT_EQ(file->Tell(), 0);
    // The Tell above replaced the remembered 5 with the real position, so the order of these
    // checks matters.
    EXPECT_EQ(stream->GetLastKnownPosition(), 0);
    EXPECT_EQ(stream->GetPriority(), 48);
}

TEST_F(GFileAkStreamTest, LengthAndSeeksBeyondFourGiB)
{
    WriteFile("huge.bin", "");
    constexpr std::int64_t kLength = (std::int64_t{1} << 32) + 10;
    std::filesystem::resize_file("huge.bin", static_cast<std::uintmax_t>(kLength)); // sparse
    halde::HdRefCountablePtr<GFile> file = Open("huge.bin");
    ASSERT_TRUE(file->IsValid());
    EXPECT_EQ(file->LGetLength(), kLength);
    EXPECT_EQ(file->GetLength(), 10); // the low 32 bits
    // The target is 4,294,967,302; an offset cut to 32 bits would land at 6 instead.
    EXPECT_EQ(file->LSeek(kLength - 4, GFile::kSeekFromStart), 0);
    EXPECT_EQ(file->LTell(), kLength - 4);
}

} // namespace
} // namespace application
