/*
 * Compares two writers and tests one reader on the same Record. SaveWithBoost gives the reference
 * bytes, SaveToBlock must produce them exactly, and LoadBlock must turn them back into an equal
 * record. All three archives run the same serialize templates and are opened with no_header, so
 * that the bytes line up from offset 0. The last test overwrites or cuts a reference block at
 * known offsets and expects the reader to throw with a reason that names the field.
 */
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <gtest/gtest.h>

#include "halde/HdArchivePlain.h"

// A record of every shape the battle's records hold: numbers of each width,
// bools, strings, a fixed array of records, vectors of records and of
// numbers, sets; a nested record holds a vector of the same type again, so
// the type's second occurrence in an archive has no class information.
namespace tarn_block_test {

struct Item {
    std::int32_t m_Index = 0;
    std::string m_Name;
    float m_Value = 0.0f;
    template <class Archive>
    void serialize(Archive& archive, unsigned int)
    {
        // The order of these lines is the byte order of the block, and the names become the path
        // in a refusal, as in "items.item.name".
        archive& boost::serialization::make_nvp("index", m_Index);
        archive& boost::serialization::make_nvp("name", m_Name);
        archive& boost::serialization::make_nvp("value", m_Value);
    }
    bool operator==(const Item&) const = default;
};

struct Inner {
    std::vector<Item> m_Items;
    std::set<std::int32_t> m_Events;
    template <class Archive>
    void serialize(Archive& archive, unsigned int)
    {
        archive& boost::serialization::make_nvp("items", m_Items);
        archive& boost::serialization::make_nvp("events", m_Events);
    }
    bool operator==(const Inner&) const = default;
};

struct Record {
    std::uint8_t m_Byte = 0;
    std::int16_t m_Short = 0;
    std::uint32_t m_Word = 0;
    std::int64_t m_Long = 0;
    bool m_Flag = false;
    float m_Float = 0.0f;
    double m_Double = 0.0;
    std::string m_Text;
    Item m_Fixed[2];
    std::vector<Item> m_Items;
    std::vector<float> m_Floats;
    std::set<std::int32_t> m_Events;
    Inner m_Inner;
    Inner m_Second;
    template <class Archive>
    void serialize(Archive& archive, unsigned int)
    {
        using boost::serialization::make_nvp;
        // The offsets used for damaging a block count on byte, short, word, long, flag, float,
        // double, text and fixed coming first and in this order.
        archive& make_nvp("byte", m_Byte);
        archive& make_nvp("short", m_Short);
        archive& make_nvp("word", m_Word);
        archive& make_nvp("long", m_Long);
        archive& make_nvp("flag", m_Flag);
        archive& make_nvp("float", m_Float);
        archive& make_nvp("double", m_Double);
        archive& make_nvp("text", m_Text);
        archive& make_nvp("fixed", m_Fixed);
        archive& make_nvp("items", m_Items);
        archive& make_nvp("floats", m_Floats);
        archive& make_nvp("events", m_Events);
        archive& make_nvp("inner", m_Inner);
        archive& make_nvp("second", m_Second);
    }
    bool operator==(const Record&) const = default;
};

} // namespace tarn_block_test

HD_ARCHIVE_PLAIN(tarn_block_test::Item)
HD_ARCHIVE_PLAIN(tarn_block_test::Inner)
HD_ARCHIVE_PLAIN(tarn_block_test::Record)

namespace halde {
namespace {

using tarn_block_test::Item;
using tarn_block_test::Record;

Record MakeRecord()
{
    Record record;
    record.m_Byte = 0xfe;
    record.m_Short = -3;
    record.m_Word = 0x12345678;
    record.m_Long = -0x123456789ll;
    record.m_Flag = true;
    record.m_Float = 0.1f;
    record.m_Double = 0.1;
    // Ten characters long, and kArrayCountAt adds that 10 to step over the text; a text of another
    // length needs the offset changed too.
    record.m_Text = "projectile";
    record.m_Fixed[1] = {7, "fixed", -1.5f};
    record.m_Items = {{1, "a", 1.0f}, {2, "", 2.5f}};
    record.m_Floats = {0.25f, -4.0f};
    // A set iterates in sorted order, so these are written as -1, 4, 9.
    record.m_Events = {9, -1, 4};
    record.m_Inner.m_Items = {{3, "inner", 0.0f}};
    record.m_Inner.m_Events = {5};
    record.m_Second.m_Items = {{4, "second", 8.0f}, {5, "x", 9.0f}};
    return record;
}

std::string SaveWithBoost(const Record& record)
{
    std::ostringstream stream;
    {
        // The archive is destroyed before the string is taken, so whatever its destructor still
        // does to the stream is included.
        boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
        archive << record;
    }
    return stream.str();
}

std::string SaveToBlock(const Record& record, HdArchiveWriteBuffer& buffer)
{
    // The rewind lets one buffer serve many saves. The result is a copy, because the next save
    // reuses the storage. The archive is still alive at the return, so the bytes must already be
    // in the buffer when the << ends.
    buffer.Rewind();
    HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
    archive << record;
    return std::string(buffer.GetData(), buffer.GetSize());
}

Record LoadBlock(const std::string& block)
{
    Record record;
    HdCheckedBinaryIArchive archive(block.data(), block.size(), boost::archive::no_header);
    archive >> record;
    return record;
}

TEST(HdBinaryBlockArchiveTest, TheBlockHoldsBoostsBinaryBytesAndReadsBack)
{
    const Record record = MakeRecord();
    const std::string boostBytes = SaveWithBoost(record);
    // A small buffer grows on the way.
    HdArchiveWriteBuffer buffer(4);
    EXPECT_EQ(SaveToBlock(record, buffer), boostBytes);
    EXPECT_EQ(SaveToBlock(record, buffer), boostBytes) << "a reused buffer and a new archive write the same";
    EXPECT_EQ(LoadBlock(boostBytes), record);

    // This record is shorter than the one the buffer held before, so bytes left over from that
    // save would show up here.
    const Record empty;
    EXPECT_EQ(SaveToBlock(empty, buffer), SaveWithBoost(empty));
    EXPECT_EQ(LoadBlock(SaveWithBoost(empty)), empty);
}

// Offsets into the block of MakeRecord's values, as Boost lays them out.
constexpr std::size_t kFlagAt = 1 + 2 + 4 + 8;
// In numbers: the flag is at 15, the float at 16, the double at 20 and the text's 8-byte length at
// 28, which puts the array count at 28 + 8 + 10 = 46.
constexpr std::size_t kFloatAt = kFlagAt + 1;
constexpr std::size_t kDoubleAt = kFloatAt + 4;
constexpr std::size_t kTextLengthAt = kDoubleAt + 8;
// Past the text: the fixed array's count.
constexpr std::size_t kArrayCountAt = kTextLengthAt + 8 + 10;

// Overwrites sizeof(T) bytes of a copy of the block, so the type of the value decides how much is
// damaged. The caller must keep at + sizeof(T) within the block. The bool case names std::uint8_t
// because a plain 2 would be an int and would also overwrite three bytes of the float behind the
// flag.
template <class T>
std::string With(std::string block, std::size_t at, T value)
{
    std::memcpy(block.data() + at, &value, sizeof(value));
    return block;
}

// Each refusal names the member's field path and the fault: Boost's own
// exception would say only "unknown derived exception".
TEST(HdBinaryBlockArchiveTest, TheReaderRefusesADamagedBlockBeforeItAllocates)
{
    const std::string block = SaveWithBoost(MakeRecord());
    ASSERT_EQ(LoadBlock(block).m_Text, "projectile") << "the offsets below match the layout";
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    // The length of the first name of "items", "a".
    const std::size_t itemsNameAt = block.find(std::string("\1\0\0\0\0\0\0\0a", 9));
    // The pattern is a little-endian length of 1 followed by the letter; its size 9 is passed
    // because the literal contains zero bytes. Without a match, With would write outside the
    // block.
    ASSERT_NE(itemsNameAt, std::string::npos);
    // Each case has one fault. The cut in a number keeps 18 bytes, two of the float's four. The
    // cut at the end removes one byte from the last thing written, which belongs to the empty
    // event set of "second". 3.0e9f is finite, so it can only be refused for its range.
    const struct {
        const char* m_What;
        std::string m_Block;
        const char* m_Reason;
    } cases[] = {
        {"cut in a number", block.substr(0, kFloatAt + 2), "float: block cut short"},
        {"cut at the end", block.substr(0, block.size() - 1), "second.events.item_version: block cut short"},
        {"empty", std::string(), "byte: block cut short"},
        {"bool byte 2", With<std::uint8_t>(block, kFlagAt, 2), "flag: bool neither 0 nor 1"},
        {"NaN float", With(block, kFloatAt, std::numeric_limits<float>::quiet_NaN()),
         "float: float not finite or out of range"},
        {"huge float", With(block, kFloatAt, 3.0e9f), "float: float not finite or out of range"},
        {"infinite double", With(block, kDoubleAt, std::numeric_limits<double>::infinity()),
         "double: double not finite"},
        {"string longer than the block", With(block, kTextLengthAt, huge), "text: string longer than the block"},
        {"array count longer than the block", With(block, kArrayCountAt, huge),
         "fixed.count: collection count larger than the block"},
        {"a nested string", With(block, itemsNameAt, huge), "items.item.name: string longer than the block"},
    };
    for (const auto& damaged : cases) {
        // A load that returns is a failure, but the loop goes on to the next case. An exception of
        // another type is not caught here and fails the test.
        try {
            LoadBlock(damaged.m_Block);
            ADD_FAILURE() << "loaded: " << damaged.m_What;
        } catch (const boost::archive::archive_exception& error) {
            EXPECT_STREQ(error.what(), damaged.m_Reason) << damaged.m_What;
        }
    }
}

} // namespace
} // namespace halde
