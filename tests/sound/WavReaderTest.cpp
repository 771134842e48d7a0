/*
 * Checks ReadWav against files from MakeWav, both intact and patched. Valid files must decode to
 * floats between -1 and 1. For the damaged ones a single table pairs each change with a fragment
 * of the message expected, and the output must stay as it was.
 */
#include "middleware/sound/WavReader.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SoundTestFiles.h"

namespace middleware::sound {
namespace {

using sound_test::MakeWav;

// Overwrites four existing bytes, low byte first: 1000 becomes e8 03 00 00. The vector does not
// grow, so the field must lie within it.
void SetU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void SetU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Byte offsets in the files MakeWav writes.
constexpr std::size_t kRiffSizeAt = 4;
// The RIFF header takes 12 bytes and the chunk header 8, so the format fields start at 20. The
// data chunk's tag is at 36 and its size at 40.
constexpr std::size_t kFormatTagAt = 20;
constexpr std::size_t kChannelsAt = 22;
constexpr std::size_t kRateAt = 24;
constexpr std::size_t kBlockAlignAt = 32;
constexpr std::size_t kBitsAt = 34;
constexpr std::size_t kDataSizeAt = 40;

TEST(WavReaderTest, DecodesPcmToFloat)
{
    SoundMedia media;
    std::string error;
    // 16-bit samples are divided by 32768: 16384 gives 0.5 and -32768 gives -1, while the largest
    // value stays just under 1.
    ASSERT_TRUE(ReadWav(MakeWav(22050, 2, 16, {16384, -32768, 0, 32767}), media, error)) << error;
    EXPECT_EQ(media.m_SampleRate, 22050);
    EXPECT_EQ(media.m_Channels, 2);
    EXPECT_EQ(media.GetFrameCount(), 2u);
    EXPECT_EQ(media.m_Samples, (std::vector<float>{0.5f, -1.0f, 0.0f, 32767.0f / 32768.0f}));

    // 8-bit samples are centred on 128: 192 gives (192 - 128) / 128 = 0.5. Reusing media also
    // shows that a successful read replaces the earlier samples.
    ASSERT_TRUE(ReadWav(MakeWav(8000, 1, 8, {0, 128, 192}), media, error)) << error;
    EXPECT_EQ(media.m_Channels, 1);
    EXPECT_EQ(media.m_Samples, (std::vector<float>{-1.0f, 0.0f, 0.5f}));
}

TEST(WavReaderTest, SkipsUnknownChunksWithTheirPadding)
{
    std::vector<std::uint8_t> bytes = MakeWav(8000, 1, 16, {100, 200});
    // An odd-sized chunk before the data, padded to an even size.
    const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 lies between the format chunk and the data chunk.
    bytes.insert(bytes.begin() + 36, list.begin(), list.end());
    // The RIFF size must cover the added chunk: the file is now 60 bytes long, so the field
    // becomes 52.
    SetU32(bytes, kRiffSizeAt, static_cast<std::uint32_t>(bytes.size() - 8));
    SoundMedia media;
    std::string error;
    ASSERT_TRUE(ReadWav(bytes, media, error)) << error;
    // A reader that skipped 3 bytes instead of 4 would look for the data tag one byte early and
    // not find it.
    EXPECT_EQ(media.GetFrameCount(), 2u);
}

TEST(WavReaderTest, RefusesDamagedOrUnsupportedFilesAndChangesNothing)
{
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* m_What;
        Damage m_Damage;
        const char* m_Error;
    };
    // Each change is made to a 52-byte file with two frames of 4 bytes. The cases with 24 bits or
    // three channels leave the block alignment at 4, so their messages also pin the order of
    // checks: format and channel count come before alignment. Renaming a tag to "junk" turns that
    // chunk into an unknown one, which is skipped.
    const Case cases[] = {
        {"too short", [](auto& b) { b.resize(10); }, "not a RIFF WAVE file"},
        {"not RIFF", [](auto& b) { b[0] = 'X'; }, "not a RIFF WAVE file"},
        {"RIFF size past the end", [](auto& b) { SetU32(b, kRiffSizeAt, 1000); }, "exceeds the file size"},
        {"data past the end", [](auto& b) { SetU32(b, kDataSizeAt, 1000); }, "runs past the end"},
        {"huge chunk size", [](auto& b) { SetU32(b, kDataSizeAt, 0xffffffffu); }, "runs past the end"},
        {"no data chunk", [](auto& b) { std::memcpy(b.data() + 36, "junk", 4); }, "no data chunk"},
        {"no format chunk", [](auto& b) { std::memcpy(b.data() + 12, "junk", 4); }, "no format chunk"},
        {"compressed", [](auto& b) { SetU16(b, kFormatTagAt, 2); }, "unsupported sample format"},
        {"24-bit", [](auto& b) { SetU16(b, kBitsAt, 24); }, "unsupported sample format"},
        {"three channels", [](auto& b) { SetU16(b, kChannelsAt, 3); }, "unsupported channel count"},
        {"no channels", [](auto& b) { SetU16(b, kChannelsAt, 0); }, "unsupported channel count"},
        {"rate 0", [](auto& b) { SetU32(b, kRateAt, 0); }, "unsupported sample rate"},
        {"rate too high", [](auto& b) { SetU32(b, kRateAt, 1000000); }, "unsupported sample rate"},
        {"wrong block alignment", [](auto& b) { SetU16(b, kBlockAlignAt, 3); }, "block alignment"},
        {"partial frame", [](auto& b) { SetU32(b, kDataSizeAt, 5); }, "not a whole number of frames"},
        {"empty data",
         [](auto& b) {
             // Drops the samples and corrects both sizes, so the file is well formed and only the
             // lack of frames can be the reason for refusal.
             b.resize(kDataSizeAt + 4);
             SetU32(b, kDataSizeAt, 0);
             SetU32(b, kRiffSizeAt, static_cast<std::uint32_t>(b.size() - 8));
         },
         "frame count 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        // Built anew for each case, so one change does not affect the next.
        std::vector<std::uint8_t> bytes = MakeWav(8000, 2, 16, {1, 2, 3, 4});
        c.m_Damage(bytes);
        SoundMedia media;
        media.m_SampleRate = 1234;
        std::string error;
        EXPECT_FALSE(ReadWav(bytes, media, error));
        // Matching the message proves that the intended check refused the file, not another one
        // that happened to fail first.
        EXPECT_NE(error.find(c.m_Error), std::string::npos) << error;
        EXPECT_EQ(media.m_SampleRate, 1234);
    }
}

} // namespace
} // namespace middleware::sound
