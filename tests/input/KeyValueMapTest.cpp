/*
 * Checks how KeyValueMap turns its entries into fixed records and back. A record has 24 bytes: a
 * 20-byte name field closed by a NUL, then a 32-bit value, lowest byte first. Saving writes the
 * entries in name order and adds an end record, and loading reads up to such a record and reports
 * how the data ended. Both sides must agree on what counts as an end record, or a saved entry
 * could hide those behind it.
 */
#include "app/input/KeyValueMap.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "tarn_test/RecordBytes.h"

namespace application {
namespace {

using Status = KeyValueMap::LoadStatus;
using tarn_test::Bytes;
using tarn_test::Join;
using tarn_test::Record;

const Bytes kEnd = tarn_test::EndRecord();

Bytes Save(const KeyValueMap& map)
{
    // There is room for the entries but not for the end record, which SaveRecords appends itself:
    // four entries go in with 96 bytes and come out with 120.
    Bytes buffer(24 * map.GetSize(), 0);
    KeyValueMap::SaveRecords(map, buffer);
    return buffer;
}

TEST(KeyValueMapTest, WriterWritesRecordsInByteOrderThenTheEndRecord)
{
    KeyValueMap map;
    map.At("b") = 2;
    map.At("B") = 3;
    map.At("A") = 1;
    // Negative values are stored in two's complement, so -2 becomes FE FF FF FF. The underscore
    // sorts between the upper and lower case letters.
    map.At("_") = -2;
    const Bytes golden = {
        'A', 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, //
        'B', 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x00, 0x00, 0x00, //
        '_', 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, //
        'b', 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00, //
        'T', 'E', 'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(Save(map), golden);
}

TEST(KeyValueMapTest, WriterSkipsRecordsItCannotStore)
{
    struct Case {
        const char* what;
        std::string name;
        std::int32_t value;
        bool written;
    };
    // A name needs its NUL inside the 20 bytes, so 19 is the longest that fits. An entry is taken
    // for an end record only when a matching beginning and the value 255 come together, so TERM
    // with 254 is stored.
    const Case cases[] = {
        {"19-byte name", std::string(19, 'n'), 7, true},
        {"20-byte name", std::string(20, 'n'), 7, false},
        {"exact end name", "TERM", 255, false},
        {"old end name", "ZZZZZ_TERM", 255, false},
        // Any name a reader takes for an end record would cut off the
        // records after it.
        {"end-like name", "TERMINAL", 255, false},
        {"old end-like name", "ZZZZ_late", 255, false},
        {"end name, other value", "TERM", 254, true},
        {"end-like name, other value", "TERMINAL", 0, true},
    };
    for (const Case& c : cases) {
        KeyValueMap map;
        map.At(c.name) = c.value;
        map.At("~last") = 1; // sorts after every name above
        // A skipped entry leaves its 24 bytes as zeros and does not move the next one up. The
        // reader sees an empty name there, passes over it and still finds the last entry.
        const Bytes expected =
            Join({c.written ? Record(c.name, c.value) : Bytes(24, 0), Record("~last", 1), kEnd});
        EXPECT_EQ(Save(map), expected) << c.what;

        KeyValueMap read;
        EXPECT_EQ(KeyValueMap::LoadRecords(read, expected.data(), expected.size()), Status::kOk) << c.what;
        EXPECT_EQ(read.Contains(c.name), c.written) << c.what;
        EXPECT_TRUE(read.Contains("~last")) << c.what;
    }
}

TEST(KeyValueMapTest, WriterEdgeCases)
{
    KeyValueMap empty;
    Bytes buffer;
    KeyValueMap::SaveRecords(empty, buffer);
    EXPECT_TRUE(buffer.empty()) << "an empty map writes nothing, not even the end record";

    KeyValueMap map;
    map.At("a") = 1;
    map.At("b") = 2;
    Bytes small; // sized for no record: grown rather than overrun
    KeyValueMap::SaveRecords(map, small);
    EXPECT_EQ(small, Join({Record("a", 1), Record("b", 2), kEnd}));

    // A name holding a NUL is stored up to it.
    KeyValueMap withNul;
    // The explicit length keeps the NUL and the bytes after it in the key; without it the string
    // would already end at "ab".
    withNul.At(std::string("ab\0cd", 5)) = 9;
    EXPECT_EQ(Save(withNul), Join({Record("ab", 9), kEnd}));
}

TEST(KeyValueMapTest, ReaderReadsRecordsUntilTheEndRecord)
{
    const Bytes file = Join({
        Record("x", 1),
        Record("", 5),  // skipped
        Record("x", 2), // the first record of a name wins
        Record(std::string(19, 'n'), -7),
        Record("TERMINAL", 255), // ends reading
        Record("after", 3),
    });
    KeyValueMap map;
    EXPECT_EQ(KeyValueMap::LoadRecords(map, file.data(), file.size()), Status::kOk);
    EXPECT_EQ(map.GetEntries(), (KeyValueMap::Map{{"x", 1}, {std::string(19, 'n'), -7}}));
}

TEST(KeyValueMapTest, ReaderStatusOfWholeAndDamagedFiles)
{
    struct Case {
        const char* what;
        Bytes file;
        Status status;
        KeyValueMap::Map entries;
    };
    // Whatever was read before the damage stays in the map, so a caller gets both the entries and
    // the status. Data of no length is fine, but whole records without an end record are not. A
    // name that fills all 20 bytes is cut to 19 and kept.
    const Case cases[] = {
        {"end record", Join({Record("a", 1), kEnd}), Status::kOk, {{"a", 1}}},
        {"old end record", Join({Record("a", 1), Record("ZZZZZ_TERM", 255)}), Status::kOk, {{"a", 1}}},
        {"no bytes", {}, Status::kOk, {}},
        {"bytes after the end record", Join({Record("a", 1), kEnd, Bytes(5, 0xAA)}), Status::kOk, {{"a", 1}}},
        {"TERM with another value", Join({Record("TERM", 3), kEnd}), Status::kOk, {{"TERM", 3}}},
        {"no end record", Join({Record("a", 1), Record("b", 2)}), Status::kNoEndRecord, {{"a", 1}, {"b", 2}}},
        {"cut short", Join({Record("a", 1), Bytes(10, 'b')}), Status::kTruncated, {{"a", 1}}},
        {"shorter than a record", Bytes(23, 'a'), Status::kTruncated, {}},
        {"unterminated name",
         Join({Record(std::string(20, 'n'), 4), kEnd}),
         Status::kUnterminatedName,
         {{std::string(19, 'n'), 4}}},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so that any read past the end is caught.
        const Bytes exact(c.file.begin(), c.file.end());
        KeyValueMap map;
        EXPECT_EQ(KeyValueMap::LoadRecords(map, exact.data(), exact.size()), c.status) << c.what;
        EXPECT_EQ(map.GetEntries(), c.entries) << c.what;
    }

    KeyValueMap map;
    // A null pointer counts as no data whatever the size says; the 48 bytes must not be read.
    EXPECT_EQ(KeyValueMap::LoadRecords(map, nullptr, 48), Status::kOk);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(KeyValueMapTest, WrittenMapsReadBackUnchanged)
{
    KeyValueMap map;
    map.At("keyboard_p0_1") = static_cast<std::int32_t>(0xC8D0CBCDu);
    // This name has 19 bytes, the longest a record can hold, and the value above it has its top
    // bit set, so it passes through as a negative number.
    map.At("Xbox One Contro_p11") = 0x20212223;
    // A zero value must survive as an entry, since only an empty name marks a record to skip.
    map.At("zero") = 0;
    const Bytes file = Save(map);
    KeyValueMap read;
    EXPECT_EQ(KeyValueMap::LoadRecords(read, file.data(), file.size()), Status::kOk);
    EXPECT_EQ(read.GetEntries(), map.GetEntries());

    read.Free();
    EXPECT_TRUE(read.IsEmpty());
    // The map stays usable after Free. At adds a missing name with the value 0, so even a plain
    // lookup through it creates an entry.
    EXPECT_EQ(read.At("new"), 0);
    EXPECT_TRUE(read.Contains("new"));
}

} // namespace
} // namespace application
