/*
 * Checks the sixteen-bit form of a team entry: character in the low byte, variation in the four
 * bits above it, alternative flag in bit 15. One table drives unpacking, another packing, and a
 * whole team then passes through both. A value that unpacks to no valid entry must give the
 * default-constructed one.
 */
#include "app/onlinebase/OnlineTeamEntry.h"

#include <gtest/gtest.h>

namespace application {
namespace {

struct UnpackCase {
    const char* m_Name;
    std::uint16_t m_Packed;
    OnlineTeamEntry m_Entry;
};

TEST(OnlineTeamEntryTest, PackedEntriesUnpackOrFallBackToTheEmptyEntry)
{
    // 0x8307 splits into flag 0x8000, variation 3 and character 7. The last accepted values are
    // character 37 and variation 14.
    const UnpackCase cases[] = {
        {"character 0", 0x0000, {0, 0, false}},
        {"character 37, variation 14", 0x0E25, {37, 14, false}},
        {"bit 15 is the alternative flag", 0x8307, {7, 3, true}},
        {"bits 12 to 14 are not read", 0x7307, {7, 3, false}},
        {"character 38 is none", 0x0026, {}},
        {"character 255 is none", 0x80FF, {}},
        {"variation 15 is none", 0x0F05, {}},
        {"variation 15 with the flag is none", 0x8F05, {}},
    };
    for (const UnpackCase& c : cases) EXPECT_EQ(UnpackTeamEntry(c.m_Packed), c.m_Entry) << c.m_Name;
}

struct PackCase {
    const char* m_Name;
    OnlineTeamEntry m_Entry;
    std::uint16_t m_Packed;
};

TEST(OnlineTeamEntryTest, EntriesPackIntoSixteenBits)
{
    // Variation 17 is 0x11; its low four bits leave 1, hence 0x0103.
    const PackCase cases[] = {
        {"plain", {12, 4, false}, 0x040C},
        {"alternative", {37, 14, true}, 0x8E25},
        {"the empty entry", {}, 0x00FF},
        {"variation keeps four bits", {3, 17, false}, 0x0103},
    };
    for (const PackCase& c : cases) EXPECT_EQ(PackTeamEntry(c.m_Entry), c.m_Packed) << c.m_Name;
}

TEST(OnlineTeamEntryTest, ATeamRoundTripsEntryByEntry)
{
    // The empty middle entry survives because its packed character, 255, unpacks as none.
    const OnlineTeamEntries team = {OnlineTeamEntry{0, 0, false}, OnlineTeamEntry{}, OnlineTeamEntry{37, 14, true}};
    const PackedTeamEntries packed = PackTeamEntries(team);
    EXPECT_EQ(packed, (PackedTeamEntries{0x0000, 0x00FF, 0x8E25}));
    EXPECT_EQ(UnpackTeamEntries(packed), team);
}

} // namespace
} // namespace application
