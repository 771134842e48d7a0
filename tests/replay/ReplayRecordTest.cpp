/*
 * Pins the byte layout of a stored replay record, so that a change to the class cannot silently
 * shift what saved data means. The tests write through the setters and then read the raw bytes at
 * fixed offsets, or read back through the getters. The layout is 12 bytes of stage id, final round
 * and round time, six members of 108 bytes, five round blocks of 145960 bytes and two names of 64
 * bytes: 12 + 648 + 729800 + 128 = 730588. Rounds, sides and frames are counted from 0, and
 * positions outside the tables are refused.
 */
#include "app/replay/ReplayRecord.h"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace application {
namespace {

// Puts four bytes together with the lowest first, whatever the byte order of the machine. Each
// byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as an int would
// reach the sign bit. The caller keeps offset + 3 inside the record.
std::uint32_t ReadWord(const ReplayRecord& record, std::size_t offset)
{
    const auto& bytes = record.GetBytes();
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

TEST(ReplayRecordTest, TheTablesHaveTheirStoredSizesAndOffsets)
{
    EXPECT_EQ(ReplayRecord::kSize, 730588u);
    EXPECT_EQ(ReplayRecord::kMemberSize, 108u);
    EXPECT_EQ(ReplayRecord::kRoundBlockSize, 145960u);
    EXPECT_EQ(ReplayRecord::kRoundHeaderSize, 40u);
    EXPECT_EQ(ReplayRecord::kKeyEntrySize, 8u);
    EXPECT_EQ(ReplayRecord::kNamesOffset, 730460u);
    const auto record = std::make_unique<ReplayRecord>();
    EXPECT_EQ(record->GetBytes().size(), 730588u);
    EXPECT_EQ(std::count(record->GetBytes().begin(), record->GetBytes().end(), 0), 730588) << "a new record is zero";

    struct Case {
        int m_Round, m_Side, m_Frame;
        std::ptrdiff_t m_Offset;
    };
    // An entry lies at 700 + 145960 * round + 72960 * side + 8 * frame, where 700 is the 660 bytes
    // before the rounds plus the first round's 40-byte header. For round 4, side 1, frame 9119
    // that is 700 + 583840 + 72960 + 72952 = 730452. The offset is signed so that -1 can mark a
    // position outside 5 rounds, 2 sides or 9120 frames.
    const Case cases[] = {
        {0, 0, 0, 700},         {0, 0, 1, 708},      {0, 1, 0, 73660},     {1, 0, 0, 146660},
        {4, 1, 9119, 730452},   {-1, 0, 0, -1},      {5, 0, 0, -1},        {0, 2, 0, -1},
        {0, -1, 0, -1},         {0, 0, 9120, -1},    {0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplayRecord::GetKeyEntryOffset(c.m_Round, c.m_Side, c.m_Frame), c.m_Offset)
            << c.m_Round << " " << c.m_Side << " " << c.m_Frame;
    }
}

// An entry is the operation word followed by the facing byte at + 4, which is why 700 is checked
// together with 704.
TEST(ReplayRecordTest, KeyEntriesAreStoredAtTheirOffsetsAndRefusedOutside)
{
    auto record = std::make_unique<ReplayRecord>();
    EXPECT_TRUE(record->WriteKeyOperation(0, 0, 0, {0x11223344u, 1}));
    EXPECT_TRUE(record->WriteKeyOperation(4, 1, 9119, {0xA0B0C0D0u, 1}));
    const auto& bytes = record->GetBytes();
    EXPECT_EQ(ReadWord(*record, 700), 0x11223344u);
    EXPECT_EQ(bytes[704], 1);
    EXPECT_EQ(ReadWord(*record, 730452), 0xA0B0C0D0u);
    EXPECT_EQ(bytes[730456], 1);
    EXPECT_EQ(bytes[730460], 0) << "the last entry ends where the names begin";

    // A real copy is needed here: bytes is a reference and would show a stray write on both sides
    // of the comparison.
    const std::vector<std::uint8_t> before = bytes;
    EXPECT_FALSE(record->WriteKeyOperation(4, 1, 9120, {7, 1}));
    EXPECT_FALSE(record->WriteKeyOperation(5, 0, 0, {7, 1}));
    EXPECT_EQ(record->GetBytes(), before);
    // Filled with values no entry here holds, so that a refused read is seen to leave its output
    // alone.
    KeyOperation read{0xFFFFFFFFu, 9};
    EXPECT_FALSE(record->ReadKeyOperation(0, 2, 0, read));
    EXPECT_EQ(read, (KeyOperation{0xFFFFFFFFu, 9}));
    EXPECT_TRUE(record->ReadKeyOperation(4, 1, 9119, read));
    EXPECT_EQ(read, (KeyOperation{0xA0B0C0D0u, 1}));
}

// The entries sit at the edges of the cleared range. Round 1's keys run from byte 146660 up to
// 292580; its own header lies just before them and round 2's header begins right after. Clearing
// too much or too little at either end would change a checked value.
TEST(ReplayRecordTest, ClearingARoundZeroesItsKeysButNotItsHeaderOrItsNeighbours)
{
    auto record = std::make_unique<ReplayRecord>();
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {3, 2};
    ASSERT_TRUE(record->WriteRoundHeader(1, header));
    ASSERT_TRUE(record->WriteKeyOperation(1, 0, 0, {1, 0}));
    ASSERT_TRUE(record->WriteKeyOperation(1, 1, 9119, {2, 0}));
    ASSERT_TRUE(record->WriteKeyOperation(0, 1, 9119, {3, 0}));
    ASSERT_TRUE(record->WriteKeyOperation(2, 0, 0, {4, 0}));

    EXPECT_TRUE(record->ClearRoundKeys(1));
    EXPECT_FALSE(record->ClearRoundKeys(5));
    EXPECT_FALSE(record->ClearRoundKeys(-1));
    KeyOperation read;
    record->ReadKeyOperation(1, 0, 0, read);
    EXPECT_EQ(read, KeyOperation{});
    record->ReadKeyOperation(1, 1, 9119, read);
    EXPECT_EQ(read, KeyOperation{});
    record->ReadKeyOperation(0, 1, 9119, read);
    EXPECT_EQ(read.m_Operation, 3u);
    record->ReadKeyOperation(2, 0, 0, read);
    EXPECT_EQ(read.m_Operation, 4u);
    ReplayRecord::RoundHeader kept;
    ASSERT_TRUE(record->ReadRoundHeader(1, kept));
    EXPECT_EQ(kept, header);
}

TEST(ReplayRecordTest, RoundHeadersAreStoredFieldByFieldWithFloatsAsTheirBits)
{
    auto record = std::make_unique<ReplayRecord>();
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {2, -1};
    header.m_Health = {11000, 0};
    header.m_CcGaugeRatio = {0.5f, 1.0f};
    header.m_SkillPower = {33.25f, 100.0f};
    header.m_SkillStock = {1, 0xFFFFFFFFu};
    ASSERT_TRUE(record->WriteRoundHeader(2, header));
    // The header's ten words are five fields of two sides each, side 0 first. A member count of -1
    // is stored as 0xFFFFFFFF, and 33.25 as its float bits 0x42050000, not rounded to a whole
    // number.
    const std::size_t base = 660 + 2 * 145960;
    const std::uint32_t expected[10] = {2, 0xFFFFFFFFu, 11000, 0, 0x3F000000u, 0x3F800000u, 0x42050000u,
                                        0x42C80000u, 1, 0xFFFFFFFFu};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(ReadWord(*record, base + 4 * i), expected[i]) << i;
    ReplayRecord::RoundHeader read;
    ASSERT_TRUE(record->ReadRoundHeader(2, read));
    EXPECT_EQ(read, header);
    EXPECT_FALSE(record->WriteRoundHeader(5, header));
}

TEST(ReplayRecordTest, MembersLieAtTheirOffsetsAndTellSingleFromTeamMatches)
{
    auto record = std::make_unique<ReplayRecord>();
    // Members are 108 bytes apart and a side is three of them, so side 1 starts at 12 + 324 = 336.
    const std::size_t offsets[2][3] = {{12, 120, 228}, {336, 444, 552}};
    for (int side = 0; side < 2; ++side) {
        for (int member = 0; member < 3; ++member) {
            ReplayRecord::TeamEntry entry{side * 3 + member + 1, 10 + member, {}, 1};
            entry.m_CustomColors.fill(31);
            // The last of the 24 colours differs from the others, so its word at 8 + 4 * 23 = 100
            // shows that the array keeps its full length and order. The byte at 104 follows it.
            entry.m_CustomColors[23] = 5;
            record->SetTeamEntry(side, member, entry);
            const std::size_t base = offsets[side][member];
            EXPECT_EQ(ReadWord(*record, base), static_cast<std::uint32_t>(side * 3 + member + 1));
            EXPECT_EQ(ReadWord(*record, base + 4), static_cast<std::uint32_t>(10 + member));
            EXPECT_EQ(ReadWord(*record, base + 8), 31u);
            EXPECT_EQ(ReadWord(*record, base + 100), 5u);
            EXPECT_EQ(record->GetBytes()[base + 104], 1);
            EXPECT_EQ(record->GetTeamEntry(side, member), entry);
        }
    }
    EXPECT_EQ(record->GetTeamEntry(0, 3), ReplayRecord::TeamEntry{}) << "no fourth member";

    struct Case {
        std::int32_t m_Avatars[6];
        bool m_Single;
    };
    // A single match has an avatar in the first slot of both sides and -1 in the other four.
    // Avatar 0 is a valid fighter, so a zeroed record reads as two full teams and not as a single
    // match.
    const Case cases[] = {
        {{4, -1, -1, 9, -1, -1}, true},  {{0, -1, -1, 0, -1, -1}, true},  {{4, 5, -1, 9, -1, -1}, false},
        {{4, -1, -1, 9, -1, 2}, false},  {{-1, -1, -1, 9, -1, -1}, false}, {{1, 2, 3, 4, 5, 6}, false},
        {{0, 0, 0, 0, 0, 0}, false}, // a record that was never filled
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) record->SetTeamEntry(i / 3, i % 3, {c.m_Avatars[i], 0, {}, 0});
        EXPECT_EQ(record->IsSingleMatch(), c.m_Single) << c.m_Avatars[0] << c.m_Avatars[1] << c.m_Avatars[5];
    }
}

// The names fill the last 128 bytes, at 730460 and 730524. A full name has no room for a
// terminator, so reading must stop at 64 bytes and not run on into the next name.
TEST(ReplayRecordTest, NamesAreBoundedTo64BytesAndAStageIdToFourCharacters)
{
    auto record = std::make_unique<ReplayRecord>();
    const std::string longName(80, 'n');
    record->SetPlayerName(0, longName);
    record->SetPlayerName(1, "Rival");
    EXPECT_EQ(record->GetPlayerName(0), std::string(64, 'n')) << "cut to 64, no terminator";
    EXPECT_EQ(record->GetPlayerName(1), "Rival");
    EXPECT_EQ(record->GetBytes()[730460 + 63], 'n');
    EXPECT_EQ(record->GetBytes()[730524], 'R');
    EXPECT_EQ(record->GetBytes()[730529], 0);
    record->SetPlayerName(0, "ab");
    EXPECT_EQ(record->GetPlayerName(0), "ab") << "a shorter name clears the rest";

    // The id has a fixed width of four: a shorter one is padded with a space and a longer one is
    // cut.
    record->SetStageId("ST1");
    EXPECT_EQ(std::string(record->GetStageId().data(), 4), "ST1 ");
    record->SetStageId("STAGE");
    EXPECT_EQ(std::string(record->GetStageId().data(), 4), "STAG");
    record->SetFinalRound(2);
    record->SetRoundTime(99);
    // The bytes of "STAG" read as one word with the lowest byte first.
    EXPECT_EQ(ReadWord(*record, 0), 0x47415453u);
    EXPECT_EQ(ReadWord(*record, 4), 2u);
    EXPECT_EQ(ReadWord(*record, 8), 99u);
}

} // namespace
} // namespace application
