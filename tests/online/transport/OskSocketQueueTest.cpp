/*
 * Checks how OskSocketQueue packs records back to back in an area of 0x6001 bytes, a 12-byte
 * header before the data of each. Records are addressed by byte offset, so the expected positions
 * and limits follow from the sizes appended earlier.
 */
#include "app/online/transport/OskSocketQueue.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Fills a queue to `used` bytes with one record.
void FillTo(OskSocketQueue& queue, std::uint32_t used)
{
    if (used == 0) return;
    // A record takes at least its header, so a smaller nonzero fill cannot be built and the
    // subtraction below would wrap around.
    ASSERT_GE(used, OskSocketQueue::kRecordHeaderBytes);
    ASSERT_TRUE(queue.Append(Filled(used - OskSocketQueue::kRecordHeaderBytes, 1), 0, 0));
    ASSERT_EQ(queue.GetUsed(), used);
}

TEST(OskSocketQueueTest, RecordFitsUpToTheLastByteOfTheAreaAndNoFurther)
{
    for (const std::uint32_t used : {0u, 12u, 100u, 24000u, 0x6001u - 12u}) {
        SCOPED_TRACE(used);
        // With 100 bytes used, 24577 - 12 - 100 leaves 24465 for data. The last case leaves 0, so
        // a bare header fills the area.
        const std::uint32_t room = 0x6001u - 12u - used;
        OskSocketQueue exact;
        FillTo(exact, used);
        EXPECT_TRUE(exact.Append(Filled(room, 2), 0, 0));
        EXPECT_EQ(exact.GetUsed(), 0x6001u);

        OskSocketQueue over;
        FillTo(over, used);
        EXPECT_FALSE(over.Append(Filled(room + 1, 2), 0, 0));
        EXPECT_EQ(over.GetUsed(), used) << "a refused record changes nothing";
    }
}

TEST(OskSocketQueueTest, RemovedRecordIsClosedUpByTheRest)
{
    OskSocketQueue queue;
    ASSERT_TRUE(queue.Append(Filled(5, 0xA1), 1, 100));
    ASSERT_TRUE(queue.Append(Filled(3, 0xB2), 2, 200));
    ASSERT_TRUE(queue.Append(Filled(0, 0), 3, 300));
    OskSocketQueue::Record first;
    ASSERT_TRUE(queue.ReadRecord(0, first));
    queue.Remove(first);

    OskSocketQueue::Record record;
    ASSERT_TRUE(queue.ReadRecord(0, record));
    EXPECT_EQ(record.m_Length, 3u);
    EXPECT_EQ(record.m_Flags, 2u);
    EXPECT_EQ(record.m_StampMs, 200u);
    EXPECT_EQ(Bytes(queue.GetData(record).begin(), queue.GetData(record).end()), Filled(3, 0xB2));
    // The 3-byte record moved to offset 0, so the empty one now starts at 15 and the used bytes
    // end at 27.
    ASSERT_TRUE(queue.ReadRecord(12 + 3, record));
    EXPECT_EQ(record.m_StampMs, 300u);
    EXPECT_FALSE(queue.ReadRecord(12 + 3 + 12, record));
    EXPECT_EQ(queue.GetUsed(), 12u + 3u + 12u);
}

TEST(OskSocketQueueTest, SettingFlagsKeepsTheUpperHalfOfTheWord)
{
    OskSocketQueue queue;
    ASSERT_TRUE(queue.Append(Filled(1, 0), 0xABCD0001u, 0));
    OskSocketQueue::Record record;
    ASSERT_TRUE(queue.ReadRecord(0, record));
    queue.SetFlags(record, 0x12340002u);
    // Read again so that the check sees the stored word, not the local copy.
    ASSERT_TRUE(queue.ReadRecord(0, record));
    EXPECT_EQ(record.m_Flags, 0xABCD0002u);
}

} // namespace
} // namespace application::test
