/*
 * Checks the byte form in which a replay record is uploaded and the rules by which a downloaded
 * one is accepted. BuildForm puts a 4-byte tag, a 48-byte header, the record and 4 zero bytes
 * together; ParseReplayDownload takes the data from after the tag and finds the record through the
 * header size stored there. Header offsets in the download tests are therefore 4 lower than in the
 * upload form.
 */
#include "app/replay/ReplayUpload.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace application {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low size bytes of the value, lowest first. The range must already exist, as the
// vector is not grown.
void PutWord(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t size = 4)
{
    for (std::size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetWord(const Bytes& bytes, std::size_t offset, std::size_t size = 4)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

// A record that differs from a zero one at its first and last bytes.
std::unique_ptr<ReplayRecord> MakeMarkedRecord()
{
    auto record = std::make_unique<ReplayRecord>();
    record->SetStageId("ST01");
    record->SetPlayerName(1, std::string(64, 'z'));
    return record;
}

TEST(ReplayUploadTest, TheUploadFormIsTagHeaderRecordAndPadding)
{
    const auto record = MakeMarkedRecord();
    const Bytes form = ReplayUpload::BuildForm(*record, 0x0123456789ABCDEFull, 0x0110000100000001ull);
    // 4 + 48 + 730588 + 4 bytes; the record starts at 52 and the padding at 730640.
    ASSERT_EQ(form.size(), 730644u);
    EXPECT_EQ(std::string(form.begin(), form.begin() + 4), "enc2");
    EXPECT_EQ(GetWord(form, 4), 48u);
    EXPECT_EQ(GetWord(form, 8), 0u);
    EXPECT_EQ(GetWord(form, 12), 730588u);
    for (std::size_t i = 16; i < 36; ++i) EXPECT_EQ(form[i], 0) << i;
    EXPECT_EQ(GetWord(form, 36, 8), 0x0123456789ABCDEFull);
    EXPECT_EQ(GetWord(form, 44, 8), 0x0110000100000001ull);
    EXPECT_TRUE(std::equal(record->GetBytes().begin(), record->GetBytes().end(), form.begin() + 52));
    EXPECT_EQ(GetWord(form, 730640), 0u);
}

// The bytes after "enc2" of a download: header of headerSize bytes, then
// the record, then extra bytes.
Bytes MakeDownload(std::uint32_t headerSize, const ReplayRecord& record, std::uint64_t time)
{
    Bytes data(headerSize, 0);
    PutWord(data, 0, headerSize);
    PutWord(data, 8, ReplayRecord::kSize);
    // The time takes bytes 32 to 39, so a header shorter than 40 has no room for it and writing it
    // would run past the vector.
    if (headerSize >= 40) PutWord(data, 32, time, 8);
    data.insert(data.end(), record.GetBytes().begin(), record.GetBytes().end());
    return data;
}

TEST(ReplayUploadTest, ADownloadIsAcceptedOnlyWhenEveryRuleHolds)
{
    const auto record = MakeMarkedRecord();
    const std::uint64_t time = 0x01DB000011112222ull;
    struct Case {
        const char* m_Name;
        Bytes m_Data;
        bool m_Accepted;
        std::uint64_t m_Time;
    };
    Case cases[] = {
        {"upload form without its tag", MakeDownload(48, *record, time), true, time},
        {"header of 32 bytes carries no time", MakeDownload(32, *record, time), true, 0},
        {"a longer header: the record follows it", MakeDownload(64, *record, time), true, time},
        {"extra bytes after the record", MakeDownload(48, *record, time), true, time},
        {"word 8 wrong", MakeDownload(48, *record, time), false, 0},
        {"word 4 not zero", MakeDownload(48, *record, time), false, 0},
        {"header size 31", MakeDownload(48, *record, time), false, 0},
        {"header size above the length", Bytes(40, 0), false, 0},
        {"31 bytes", Bytes(31, 0), false, 0},
        {"a short record", MakeDownload(48, *record, time), false, 0},
        {"nothing", Bytes{}, false, 0},
    };
    // The rows are damaged here by their index, so a row added or moved above must be matched
    // below. Row 7 claims a header of 41 bytes in 40 bytes of data and has a correct record size,
    // which leaves the header size as the reason for its refusal. Row 9 is a single byte short.
    cases[3].m_Data.resize(cases[3].m_Data.size() + 100, 0xEE);
    PutWord(cases[4].m_Data, 8, ReplayRecord::kSize + 1);
    PutWord(cases[5].m_Data, 4, 1);
    PutWord(cases[6].m_Data, 0, 31);
    PutWord(cases[7].m_Data, 0, 41);
    PutWord(cases[7].m_Data, 8, ReplayRecord::kSize);
    cases[9].m_Data.pop_back();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const std::optional<ReplayDownload> download = ParseReplayDownload(c.m_Data);
        ASSERT_EQ(download.has_value(), c.m_Accepted);
        // A refused download has no value to look at, so the field checks apply to accepted rows
        // only.
        if (!download) continue;
        EXPECT_EQ(download->m_UploadTime, c.m_Time);
        EXPECT_EQ(download->m_Record, *record);
    }
}

TEST(ReplayUploadTest, AnUploadFormParsesBackAfterItsTag)
{
    const auto record = MakeMarkedRecord();
    const Bytes form = ReplayUpload::BuildForm(*record, 77, 1);
    // Skips the tag. The form's 4 bytes of padding stay at the end and are accepted as extra bytes
    // after the record.
    const auto download = ParseReplayDownload(std::span(form).subspan(4));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->m_UploadTime, 77u);
    EXPECT_EQ(download->m_Record, *record);
}

} // namespace
} // namespace application
