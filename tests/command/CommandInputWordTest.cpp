#include "app/command/CommandInputWord.h"

#include <gtest/gtest.h>

namespace application {
namespace {

struct DirectionCase {
    std::uint32_t m_Raw; // right 1, up 2, left 4, down 8
    std::uint8_t m_Byte;
};

TEST(CommandInputWordTest, RawDirectionsGiveOneScreenDirectionAndOppositesCancel)
{
    const DirectionCase cases[] = {
        {0x0, 0x00}, {0x1, 0x01}, {0x2, 0x04}, {0x3, 0x02}, {0x4, 0x10}, {0x5, 0x00}, {0x6, 0x08}, {0x7, 0x04},
        {0x8, 0x40}, {0x9, 0x80}, {0xA, 0x00}, {0xB, 0x01}, {0xC, 0x20}, {0xD, 0x40}, {0xE, 0x10}, {0xF, 0x00},
    };
    for (const DirectionCase& c : cases) {
        EXPECT_EQ(GetCommandDirectionByte(c.m_Raw), c.m_Byte) << "raw " << c.m_Raw;
    }
}

TEST(CommandInputWordTest, WordRepeatsTheDirectionAndMovesTheButtons)
{
    // down + right, the four attack buttons and the fifth button.
    EXPECT_EQ(MakeCommandInputWord(0x9 | 0xF0 | 0x10000), 0x80u | 0x8000u | 0xF0000u | 0x100000u);
    EXPECT_EQ(MakeCommandInputWord(0x20), 0x20000u);
    // Other pad buttons (ok, start, ...) are not part of the word.
    EXPECT_EQ(MakeCommandInputWord(0x1000 | 0x8000 | 0x100), 0u);
}

} // namespace
} // namespace application
