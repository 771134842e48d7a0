/*
 * Checks the 16-byte packed form of a colour set and the cap applied to its values. The 24 values
 * take five bits each, filling bytes 0 to 14 from the lowest bit up, and the top bit of byte 15
 * holds the flag. Packing writes the other seven bits of byte 15 as ones, while unpacking ignores
 * them. Packing and unpacking are tested against fixed bytes first and then against each other.
 */
#include "app/onlinebase/CustomizeColor.h"

#include <random>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(CustomizeColorTest, PackedSetsUnpackFiveBitsLeastSignificantFirst)
{
    PackedCustomizeColor packed{};
    // Value 0 = 0b10101, value 1 = 0b00011 (bits 5..9), value 23 = 31 (bits 115..119).
    packed[0] = 0x75; // bits 0-4: 10101, bits 5-7: 011
    // Byte 14 holds bits 112 to 119. 0xF8 sets its upper five, which are value 23, and leaves the
    // lower three clear, which are the top of value 22.
    packed[14] = 0xF8;
    CustomizeColor color = UnpackCustomizeColor(packed);
    EXPECT_EQ(color.m_Values[0], 0x15u);
    EXPECT_EQ(color.m_Values[1], 0x03u);
    EXPECT_EQ(color.m_Values[22], 0x00u);
    EXPECT_EQ(color.m_Values[23], 0x1Fu);
    EXPECT_FALSE(color.m_FlgAlternative);

    // Byte 15 gives only the flag.
    packed.fill(0);
    // The seven low bits are set and the flag is clear, so the result must equal a default set.
    packed[15] = 0x7F;
    color = UnpackCustomizeColor(packed);
    EXPECT_EQ(color, CustomizeColor{});
    packed[15] = 0x80;
    EXPECT_TRUE(UnpackCustomizeColor(packed).m_FlgAlternative);
}

struct PackCase {
    const char* m_Name;
    // May be above 31, to show what packing does with the bits that do not fit.
    std::uint32_t m_Fill;
    bool m_FlgAlternative;
    std::uint8_t m_Body; // bytes 0 to 14
    std::uint8_t m_FlagByte;
};

TEST(CustomizeColorTest, UniformSetsPackToTheirBytes)
{
    const PackCase cases[] = {
        {"all 31, no flag", 31, false, 0xFF, 0x7F},
        {"all 31, flag", 31, true, 0xFF, 0xFF},
        {"32 keeps only its low five bits", 32, false, 0x00, 0x7F},
        {"all 0, flag", 0, true, 0x00, 0xFF},
        {"63 is 31", 63, false, 0xFF, 0x7F},
    };
    for (const PackCase& c : cases) {
        CustomizeColor color;
        color.m_Values.fill(c.m_Fill);
        color.m_FlgAlternative = c.m_FlgAlternative;
        const PackedCustomizeColor packed = PackCustomizeColor(color);
        for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(packed[i], c.m_Body) << c.m_Name << " byte " << i;
        EXPECT_EQ(packed[15], c.m_FlagByte) << c.m_Name;
        // Value 7 stands for the whole set, as all values are equal. It sits on bits 35 to 39, the
        // upper five of byte 4.
        EXPECT_EQ(UnpackCustomizeColor(packed).m_Values[7], c.m_Fill & 31u) << c.m_Name;
    }
}

TEST(CustomizeColorTest, EachValueLandsOnItsOwnBits)
{
    // One value at a time set to 31: exactly bits 5i to 5i+4 are set, so a
    // value that ends on a byte's last bit leaves the next byte to the next
    // value.
    for (int i = 0; i < CustomizeColor::kValueCount; ++i) {
        CustomizeColor color;
        color.m_Values[static_cast<std::size_t>(i)] = 31;
        const PackedCustomizeColor packed = PackCustomizeColor(color);
        for (int bit = 0; bit < 120; ++bit) {
            // Bit 37, for example, is bit 5 of byte 4, and so belongs to value 7.
            const bool set = ((packed[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
            EXPECT_EQ(set, bit >= 5 * i && bit < 5 * i + 5) << "value " << i << " bit " << bit;
        }
    }
}

TEST(CustomizeColorTest, RandomSetsSurviveARoundTrip)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20261215);
    // Values above 31 would lose their high bits in packing and could not come back equal.
    std::uniform_int_distribution<std::uint32_t> value(0, 31);
    for (int round = 0; round < 500; ++round) {
        CustomizeColor color;
        for (std::uint32_t& v : color.m_Values) v = value(random);
        color.m_FlgAlternative = (round % 2) != 0;
        const PackedCustomizeColor packed = PackCustomizeColor(color);
        ASSERT_EQ(UnpackCustomizeColor(packed), color) << "round " << round;
        // This holds for bytes that came from packing. Bytes with some of the low seven bits of
        // byte 15 clear would come back with them set.
        ASSERT_EQ(PackCustomizeColor(UnpackCustomizeColor(packed)), packed) << "round " << round;
    }
}

TEST(CustomizeColorTest, CappingLowersOnlyValuesAboveThirty)
{
    CustomizeColor color;
    // The values after the fifth become zero.
    color.m_Values = {31, 30, 29, 0, 31};
    color.m_FlgAlternative = true;
    const CustomizeColor capped = color.Capped();
    EXPECT_EQ(capped.m_Values[0], 30u);
    EXPECT_EQ(capped.m_Values[1], 30u);
    EXPECT_EQ(capped.m_Values[2], 29u);
    EXPECT_EQ(capped.m_Values[3], 0u);
    EXPECT_EQ(capped.m_Values[4], 30u);
    EXPECT_TRUE(capped.m_FlgAlternative);
}

} // namespace
} // namespace application
