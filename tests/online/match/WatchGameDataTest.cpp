// The records of the watch data: each field at its wire offset, the round
// data's words in their own order, padding written as zero, and records
// refused whole when the bytes are too few to hold them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/online/match/WatchGameData.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32At(const Bytes& bytes, std::size_t offset) { return online_wire::ReadU32(bytes, offset); }

std::int32_t I32At(const Bytes& bytes, std::size_t offset) { return static_cast<std::int32_t>(U32At(bytes, offset)); }

float F32At(const Bytes& bytes, std::size_t offset) { return std::bit_cast<float>(U32At(bytes, offset)); }

// The seed makes the six entries differ, so an entry written to the wrong place shows up. Seed 0
// gives avatar -1 and custom colours from -50 up to -27, which checks that negative words survive
// the trip. Seed 5 gives avatar 5, variation 15 and colours from 450, with the alternative flag
// set because 5 is odd.
ReplayRecord::TeamEntry Entry(int seed)
{
    ReplayRecord::TeamEntry entry;
    entry.m_AvatarID = seed == 0 ? -1 : seed;
    entry.m_ColorVariation = 10 + seed;
    for (std::size_t i = 0; i < entry.m_CustomColors.size(); ++i) {
        entry.m_CustomColors[i] = seed * 100 + static_cast<std::int32_t>(i) - 50;
    }
    entry.m_FlgAlternativeColor = static_cast<std::uint8_t>(seed % 2);
    return entry;
}

WatchStartData SampleStart()
{
    WatchStartData data;
    data.m_StageId = {'S', 't', 'g', '7'};
    for (std::size_t i = 0; i < data.m_Teams.size(); ++i) data.m_Teams[i] = Entry(static_cast<int>(i));
    return data;
}

// An entry takes 108 bytes: two words, 24 custom colour words, one flag byte and three bytes of
// padding, 4 + 4 + 96 + 1 + 3. With the four stage characters in front, entry 5 starts at 4 + 5 *
// 108 = 544 and ends at 652.
TEST(WatchGameDataTest, StartDataHoldsTheStageThenSixReplayRecordEntries)
{
    const WatchStartData data = SampleStart();
    // The buffer starts as 0xEE rather than zero. A padding byte that Write skipped would still
    // read 0xEE and fail the zero check below.
    Bytes bytes(WatchStartData::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "Stg7");
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = 4 + i * 108;
        const ReplayRecord::TeamEntry& entry = data.m_Teams[i];
        EXPECT_EQ(I32At(bytes, at), entry.m_AvatarID) << i;
        EXPECT_EQ(I32At(bytes, at + 4), entry.m_ColorVariation) << i;
        EXPECT_EQ(I32At(bytes, at + 8), entry.m_CustomColors[0]) << i;
        EXPECT_EQ(I32At(bytes, at + 100), entry.m_CustomColors[23]) << i;
        EXPECT_EQ(bytes[at + 104], entry.m_FlgAlternativeColor) << i;
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 105),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 108)),
                  Bytes(3, 0))
            << "padding of entry " << i;
    }
    // Read returns an optional, and an empty one compares unequal to a value, so this line checks
    // both that the bytes are accepted and that each compared field comes back.
    EXPECT_EQ(WatchStartData::Read(bytes), data);
}

// The round index is a field of its own beside the header, yet on the wire it stands at offset 8,
// between the health pair and the member counts. Copying the header as one block would put the
// words after the health pair four bytes too early.
TEST(WatchGameDataTest, RoundDataPutsTheHeaderWordsInTheWatchersOrder)
{
    WatchRoundData data;
    data.m_RoundIndex = 3;
    data.m_Header.m_Health = {9001, 9002};
    data.m_Header.m_MemberCount = {2, 3};
    // A stock near the top of the unsigned range shows that the word is carried bit for bit, not
    // clamped or taken through a smaller type.
    data.m_Header.m_SkillStock = {4, 0xFFFFFFF0u};
    // These fractions are exact in binary floating point, so the comparisons below can ask for
    // equality instead of a tolerance.
    data.m_Header.m_SkillPower = {1.5f, -2.25f};
    data.m_Header.m_CcGaugeRatio = {0.125f, 0.75f};
    Bytes bytes(WatchRoundData::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    EXPECT_EQ(I32At(bytes, 0), 9001);
    EXPECT_EQ(I32At(bytes, 4), 9002);
    EXPECT_EQ(I32At(bytes, 8), 3);
    EXPECT_EQ(I32At(bytes, 12), 2);
    EXPECT_EQ(I32At(bytes, 16), 3);
    EXPECT_EQ(U32At(bytes, 20), 4u);
    EXPECT_EQ(U32At(bytes, 24), 0xFFFFFFF0u);
    EXPECT_EQ(F32At(bytes, 28), 1.5f);
    EXPECT_EQ(F32At(bytes, 32), -2.25f);
    EXPECT_EQ(F32At(bytes, 36), 0.125f);
    EXPECT_EQ(F32At(bytes, 40), 0.75f);
    EXPECT_EQ(WatchRoundData::Read(bytes), data);
}

// The layout is 80 bytes of words for side 0, 80 for side 1, then 20 flags for each side, the
// start frame at 200 and the count at 204. Each side's words carry their own high byte, so swapped
// sides would be seen.
TEST(WatchGameDataTest, FrameDataHoldsWordsFlagsStartAndCount)
{
    WatchFrameData data;
    for (std::size_t i = 0; i < 20; ++i) {
        data.m_Words[0][i] = 0x01000000u + static_cast<std::uint32_t>(i);
        data.m_Words[1][i] = 0x02000000u + static_cast<std::uint32_t>(i);
        data.m_Flags[0][i] = static_cast<std::uint8_t>(i % 2);
        // Side 1's flags are the inverse of side 0's. Byte 160 is therefore 0 while byte 180, the
        // same frame on the other side, is 1.
        data.m_Flags[1][i] = static_cast<std::uint8_t>(1 - i % 2);
    }
    data.m_StartFrame = 9100;
    data.m_Count = 20;
    Bytes bytes(WatchFrameData::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    EXPECT_EQ(U32At(bytes, 0), 0x01000000u);
    // The last word of side 0 is index 19, which is 0x13, at 19 * 4 = 76. Side 1 follows directly
    // at 80.
    EXPECT_EQ(U32At(bytes, 76), 0x01000013u);
    EXPECT_EQ(U32At(bytes, 80), 0x02000000u);
    EXPECT_EQ(U32At(bytes, 156), 0x02000013u);
    EXPECT_EQ(bytes[160], 0);
    EXPECT_EQ(bytes[161], 1);
    EXPECT_EQ(bytes[180], 1);
    EXPECT_EQ(bytes[199], 0);
    EXPECT_EQ(I32At(bytes, 200), 9100);
    EXPECT_EQ(bytes[204], 20);
    // Comparing up to the end of the buffer also fixes the record's size: three padding bytes
    // after offset 204 make 208.
    EXPECT_EQ(Bytes(bytes.begin() + 205, bytes.end()), Bytes(3, 0));
    EXPECT_EQ(WatchFrameData::Read(bytes), data);
}

TEST(WatchGameDataTest, FrameDataIsReadAsReceived)
{
    // Ranges are the receiver's to check: a negative start and a count above
    // 20 come through unchanged.
    Bytes bytes(WatchFrameData::kSize, 0);
    // The cast stores -5 as the two's complement word 0xFFFFFFFB, and the reader has to turn it
    // back into a signed frame number.
    online_wire::WriteU32(bytes, 200, static_cast<std::uint32_t>(-5));
    bytes[204] = 200;
    const std::optional<WatchFrameData> read = WatchFrameData::Read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_StartFrame, -5);
    EXPECT_EQ(read->m_Count, 200);
}

// This record has no flags, so the start frame follows the words at 160, where a round's frame
// record has its first flag. The scene byte sits after the count, and two zero bytes fill the
// record to 168.
TEST(WatchGameDataTest, SelectSceneFramesHoldWordsStartCountAndScene)
{
    WatchSelectSceneFrames data;
    for (std::size_t i = 0; i < 20; ++i) {
        data.m_Words[0][i] = 0xA0u + static_cast<std::uint32_t>(i);
        data.m_Words[1][i] = 0xB0u + static_cast<std::uint32_t>(i);
    }
    data.m_StartFrame = 40;
    data.m_Count = 7;
    data.m_Scene = watch_game_data::kSceneOrderSelect;
    Bytes bytes(WatchSelectSceneFrames::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    EXPECT_EQ(U32At(bytes, 0), 0xA0u);
    EXPECT_EQ(U32At(bytes, 76), 0xB3u);
    EXPECT_EQ(U32At(bytes, 80), 0xB0u);
    EXPECT_EQ(U32At(bytes, 156), 0xC3u);
    EXPECT_EQ(I32At(bytes, 160), 40);
    EXPECT_EQ(bytes[164], 7);
    EXPECT_EQ(bytes[165], 4);
    EXPECT_EQ(Bytes(bytes.begin() + 166, bytes.end()), Bytes(2, 0));
    EXPECT_EQ(WatchSelectSceneFrames::Read(bytes), data);
}

// A side's block is 3046 bytes: three 16-bit team values, then 38 characters with five colour
// slots of 16 bytes each, 6 + 38 * 5 * 16. The seed follows the two blocks at 2 * 3046 = 6092.
TEST(WatchGameDataTest, CharaSelectAdvanceDataHoldsBothSideBlocksAndTheSeed)
{
    WatchCharaSelectAdvanceData data;
    data.m_Sides[0].m_Team = {0x0102, 0x0304, 0x0506};
    data.m_Sides[1].m_Team = {0x1112, 0x1314, 0x1516};
    data.m_Sides[0].m_Colors[0][0].fill(0x21);
    data.m_Sides[1].m_Colors[37][4].fill(0x42);
    data.m_RandomSeed = 0xCAFEF00Du;
    Bytes bytes(WatchCharaSelectAdvanceData::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    // The expected halves come from writing each side alone, which ties the nested blocks to the
    // layout SelectData itself produces.
    Bytes side0(SelectData::kSize);
    Bytes side1(SelectData::kSize);
    ASSERT_TRUE(data.m_Sides[0].Write(side0));
    ASSERT_TRUE(data.m_Sides[1].Write(side1));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3046), side0);
    EXPECT_EQ(Bytes(bytes.begin() + 3046, bytes.begin() + 6092), side1);
    // Side 1's character 37, slot 4: the block's last colour set.
    EXPECT_EQ(bytes[3046 + 6 + 37 * 80 + 4 * 16], 0x42);
    EXPECT_EQ(U32At(bytes, 6092), 0xCAFEF00Du);
    EXPECT_EQ(WatchCharaSelectAdvanceData::Read(bytes), data);
}

// The members are stored as columns, not as one group for each member: six avatar words from 0,
// six colour words from 24, six flag bytes from 48 and two zero bytes. Member 3's values are thus
// at 12, 36 and 51.
TEST(WatchGameDataTest, OrderSelectAdvanceDataHoldsTheSixMembersInTableOrder)
{
    WatchOrderSelectAdvanceData data;
    data.m_AvatarIds = {0, 5, -1, 37, 12, 3};
    data.m_ColorVariations = {0, 9, 10, 14, 2, 11};
    data.m_Alternative = {1, 0, 0, 1, 1, 0};
    Bytes bytes(WatchOrderSelectAdvanceData::kSize, 0xEE);
    ASSERT_TRUE(data.Write(bytes));

    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(I32At(bytes, 4 * i), data.m_AvatarIds[i]) << i;
        EXPECT_EQ(I32At(bytes, 24 + 4 * i), data.m_ColorVariations[i]) << i;
        EXPECT_EQ(bytes[48 + i], data.m_Alternative[i]) << i;
    }
    EXPECT_EQ(bytes[54], 0);
    EXPECT_EQ(bytes[55], 0);
    EXPECT_EQ(WatchOrderSelectAdvanceData::Read(bytes), data);
}

// Each record: its size, its message's size, and a read and a write of a
// given number of bytes.
struct RecordCase {
    // This has to match the name that the record's own Read and Write put in the log, because the
    // test searches for it followed by "::Read" and "::Write".
    const char* m_Name;
    std::size_t m_Size;
    std::size_t m_MessageSize;
    std::function<bool(const Bytes&)> m_Reads;
    std::function<bool(Bytes&)> m_Writes;
};

// The record type exists only inside the two lambdas, so types without a common base can share one
// array. The write uses a default-constructed record, since the test looks at sizes and not at
// contents.
template <typename Record>
RecordCase Case(const char* name)
{
    return {name, Record::kSize, Record::kMessageSize,
            [](const Bytes& bytes) { return Record::Read(bytes).has_value(); },
            [](Bytes& bytes) { return Record{}.Write(bytes); }};
}

TEST(WatchGameDataTest, RecordsTooShortAreNeitherReadNorWritten)
{
    const RecordCase cases[] = {
        Case<WatchStartData>("WatchStartData"),
        Case<WatchRoundData>("WatchRoundData"),
        Case<WatchFrameData>("WatchFrameData"),
        Case<WatchCharaSelectAdvanceData>("WatchCharaSelectAdvanceData"),
        Case<WatchOrderSelectAdvanceData>("WatchOrderSelectAdvanceData"),
        Case<WatchSelectSceneFrames>("WatchSelectSceneFrames"),
    };
    for (const RecordCase& record : cases) {
        SCOPED_TRACE(record.m_Name);
        EXPECT_EQ(record.m_MessageSize, record.m_Size + watch_game_data::kDataOffset);
        tarn_test::CapturingLog log;
        // One byte less than the size is the longest input that must still be refused, so an
        // off-by-one in the bounds check fails here.
        const Bytes shortBytes(record.m_Size - 1, 0);
        EXPECT_FALSE(record.m_Reads(shortBytes));
        EXPECT_TRUE(log.Contains(std::string(record.m_Name) + "::Read"));

        Bytes shortRoom(record.m_Size - 1, 0xEE);
        EXPECT_FALSE(record.m_Writes(shortRoom));
        // The buffer must still be 0xEE throughout. A write that stored the leading fields before
        // finding the end too near would leave a half-written record.
        EXPECT_EQ(shortRoom, Bytes(record.m_Size - 1, 0xEE)) << "nothing written";
        EXPECT_TRUE(log.Contains(std::string(record.m_Name) + "::Write"));

        // Exactly the size, and more, is enough; a write leaves what follows.
        EXPECT_TRUE(record.m_Reads(Bytes(record.m_Size, 0)));
        Bytes room(record.m_Size + 4, 0xEE);
        EXPECT_TRUE(record.m_Writes(room));
        EXPECT_EQ(Bytes(room.end() - 4, room.end()), Bytes(4, 0xEE));
    }
}

} // namespace
} // namespace application
