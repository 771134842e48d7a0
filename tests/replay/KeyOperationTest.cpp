/*
 * Checks how a recorded input word is mirrored, how an entry picks the plain or mirrored word for
 * a given side, and how it is stored in eight bytes. Mirroring touches only the low byte, and
 * doing it twice gives the word back.
 */
#include "app/replay/KeyOperation.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(KeyOperationTest, MirroringSwapsTheSidewaysDirectionsOfTheLowByteOnly)
{
    struct Case {
        std::uint32_t m_Word, m_Mirrored;
    };
    const Case cases[] = {
        {0x01, 0x10},     {0x10, 0x01},         {0x02, 0x08},         {0x08, 0x02},
        {0x20, 0x80},     {0x80, 0x20},         {0x04, 0x04},         {0x40, 0x40},
        {0x00, 0x00},
        // Bits 8-15 keep the recorded screen direction; the buttons stay.
        {0x0101, 0x0110}, {0x8080, 0x8020},     {0x1F0000, 0x1F0000}, {0x10000 | 0x0202, 0x10000 | 0x0208},
        {0xFFFFFF00, 0xFFFFFF00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MirrorKeyOperationWord(c.m_Word), c.m_Mirrored) << std::hex << c.m_Word;
        // Every pair is also checked backwards, because mirroring must undo itself.
        EXPECT_EQ(MirrorKeyOperationWord(c.m_Mirrored), c.m_Word) << std::hex << c.m_Word;
    }
}

// The word changes only when the recorded side and the asked side differ: 0x0101 turns into
// 0x0110. The side byte counts as a truth value, so 0x80 must act like 1 and not be compared as a
// number.
TEST(KeyOperationTest, AnEntryIsMirroredWhenTheOpponentStandsOnTheOtherSide)
{
    const KeyOperation recordedFacingRight{0x0101, 0};
    EXPECT_EQ(recordedFacingRight.GetWordFacing(false), 0x0101u);
    EXPECT_EQ(recordedFacingRight.GetWordFacing(true), 0x0110u);
    const KeyOperation recordedFacingLeft{0x0101, 1};
    EXPECT_EQ(recordedFacingLeft.GetWordFacing(true), 0x0101u);
    EXPECT_EQ(recordedFacingLeft.GetWordFacing(false), 0x0110u);
    // Any non-zero byte from a file means "on the left".
    EXPECT_EQ((KeyOperation{0x0101, 0x80}.GetWordFacing(true)), 0x0101u);
}

TEST(KeyOperationTest, TheStoredFormIsTheWordLittleEndianTheByteAndZeroPadding)
{
    const KeyOperation entry{0x12345678, 1};
    EXPECT_EQ(entry.ToBytes(), (KeyOperation::StoredBytes{0x78, 0x56, 0x34, 0x12, 0x01, 0, 0, 0}));
    EXPECT_EQ(KeyOperation::FromBytes(entry.ToBytes()), entry);
    // Padding is ignored when read.
    EXPECT_EQ(KeyOperation::FromBytes({0x78, 0x56, 0x34, 0x12, 0x00, 0xAA, 0xBB, 0xCC}),
              (KeyOperation{0x12345678, 0}));
}

} // namespace
} // namespace application
