#include "app/replay/ReplayRecord.h"

#include <memory>

#include <gtest/gtest.h>

namespace application {
namespace {

struct KeyIndexCase {
    int m_Round, m_Side, m_Frame, m_Index;
};

TEST(ReplayRecordTest, KeyEntriesAreAddressedByRoundSideAndFrame)
{
    const KeyIndexCase cases[] = {
        {0, 0, 0, 0},          {0, 0, 9119, 9119},    {0, 1, 0, 9120},   {0, 1, 9119, 18239},
        {1, 0, 0, 18245},      {2, 1, 5, 45615},      {4, 1, 9119, 91219}, // the last addressed entry
        {-1, 0, 0, -1},        {5, 0, 0, -1},         {0, 2, 0, -1},     {0, -1, 0, -1},
        {0, 0, 9120, -1},      {0, 0, -1, -1},
    };
    for (const KeyIndexCase& c : cases) {
        EXPECT_EQ(ReplayRecord::GetKeyIndex(c.m_Round, c.m_Side, c.m_Frame), c.m_Index)
            << c.m_Round << " " << c.m_Side << " " << c.m_Frame;
    }
    // Five entries follow the last addressed one.
    EXPECT_EQ(ReplayRecord::kKeyAreaSize, 91219 + 1 + 5);
    EXPECT_EQ(ReplayRecord().GetKeyArea().size(), 91225u);
}

TEST(ReplayRecordTest, AnIndexOutsideTheAreaIsRefusedAndChangesNothing)
{
    auto record = std::make_unique<ReplayRecord>();
    const KeyOperation written{0x00100101u, 1};
    EXPECT_TRUE(record->WriteKeyOperation(4, 1, 9119, written));
    EXPECT_EQ(record->GetKeyArea()[91219], written);

    EXPECT_FALSE(record->WriteKeyOperation(4, 1, 9120, KeyOperation{7, 1}));
    EXPECT_FALSE(record->WriteKeyOperation(5, 0, 0, KeyOperation{7, 1}));
    for (int i = 91220; i < ReplayRecord::kKeyAreaSize; ++i) EXPECT_EQ(record->GetKeyArea()[i], KeyOperation{});

    KeyOperation read{0xFFFFFFFFu, 9};
    EXPECT_FALSE(record->ReadKeyOperation(0, 2, 0, read));
    EXPECT_EQ(read, (KeyOperation{0xFFFFFFFFu, 9}));
    EXPECT_TRUE(record->ReadKeyOperation(4, 1, 9119, read));
    EXPECT_EQ(read, written);
}

TEST(ReplayRecordTest, ClearingARoundZeroesOnlyItsFrames)
{
    auto record = std::make_unique<ReplayRecord>();
    EXPECT_TRUE(record->WriteKeyOperation(1, 0, 0, KeyOperation{1, 0}));
    EXPECT_TRUE(record->WriteKeyOperation(1, 1, 9119, KeyOperation{2, 0}));
    EXPECT_TRUE(record->WriteKeyOperation(0, 1, 9119, KeyOperation{3, 0}));
    EXPECT_TRUE(record->WriteKeyOperation(2, 0, 0, KeyOperation{4, 0}));

    EXPECT_TRUE(record->ClearRoundKeys(1));
    EXPECT_FALSE(record->ClearRoundKeys(5));
    KeyOperation read;
    ASSERT_TRUE(record->ReadKeyOperation(1, 0, 0, read));
    EXPECT_EQ(read, KeyOperation{});
    ASSERT_TRUE(record->ReadKeyOperation(1, 1, 9119, read));
    EXPECT_EQ(read, KeyOperation{});
    ASSERT_TRUE(record->ReadKeyOperation(0, 1, 9119, read));
    EXPECT_EQ(read.m_Operation, 3u);
    ASSERT_TRUE(record->ReadKeyOperation(2, 0, 0, read));
    EXPECT_EQ(read.m_Operation, 4u);
}

TEST(ReplayRecordTest, EachSideHasThreeEmptyTeamEntries)
{
    ReplayRecord record;
    for (int side = 0; side < 2; ++side) {
        for (const ReplayRecord::TeamEntry& entry : record.GetTeam(side)) EXPECT_EQ(entry.m_AvatarID, -1);
    }
    record.GetTeam(1)[2].m_AvatarID = 12;
    EXPECT_EQ(record.GetTeam(0)[2].m_AvatarID, -1);
    EXPECT_EQ(record.GetTeam(1)[2].m_AvatarID, 12);
}

} // namespace
} // namespace application
