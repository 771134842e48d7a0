/*
 * Checks that a colour's four float components pack into one 32-bit clear word. Each case pairs a
 * colour with the word expected for it, and one parameterised test compares the two exactly.
 */
#include "app/scene/Color.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <ostream>

namespace application {
namespace {

struct ClearWordCase {
    Color m_Color;
    std::uint32_t m_Word;
};

void PrintTo(const ClearWordCase& c, std::ostream* out) { *out << std::hex << "word_" << c.m_Word; }

class ColorClearWordTest : public ::testing::TestWithParam<ClearWordCase> {};

// Bytes from the lowest address are the components in order: the word of
// (1, 0.5, 0, 1) is bytes FF 7F 00 FF, red, green, blue, alpha.
TEST_P(ColorClearWordTest, PacksComponentsTruncatedAndClampedFromTheLowByteUp)
{
    EXPECT_EQ(GetParam().m_Color.ToClearWord(), GetParam().m_Word);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Fractions are cut, not rounded: 0.999 * 255 = 254.7 gives FE, 0.25 * 255 = 63.75 gives 3F and
// 0.75 * 255 = 191.25 gives BF. Values outside 0 to 1 clamp, so 2 gives FF and -1 gives 00. NaN
// packs as 00, and the two infinities as FF and 00.
INSTANTIATE_TEST_SUITE_P(Cases, ColorClearWordTest,
                         ::testing::Values(ClearWordCase{{{1.0f, 0.5f, 0.0f, 1.0f}}, 0xFF007FFFu},
                                           ClearWordCase{{{0.0f, 0.0f, 0.0f, 0.0f}}, 0x00000000u},
                                           ClearWordCase{{{0.0f, 0.0f, 0.0f, 1.0f}}, 0xFF000000u},
                                           ClearWordCase{{{0.999f, 0.004f, 0.25f, 0.75f}}, 0xBF3F01FEu},
                                           ClearWordCase{{{2.0f, -1.0f, 1.0f, 0.0f}}, 0x00FF00FFu},
                                           ClearWordCase{{{kNaN, kInfinity, -kInfinity, kNaN}}, 0x0000FF00u}));

} // namespace
} // namespace application
