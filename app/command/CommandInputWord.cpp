#include "app/command/CommandInputWord.h"

#include <array>

namespace application {

namespace {

// Indexed by the raw bits right 1, up 2, left 4, down 8.
constexpr std::array<std::uint8_t, 16> kDirectionByteOfRaw = {
    0x00, // none
    0x01, // right
    0x04, // up
    0x02, // right + up
    0x10, // left
    0x00, // right + left
    0x08, // up + left
    0x04, // right + up + left
    0x40, // down
    0x80, // right + down
    0x00, // up + down
    0x01, // right + up + down
    0x20, // left + down
    0x40, // right + left + down
    0x10, // up + left + down
    0x00, // all four
};

} // namespace

std::uint8_t GetCommandDirectionByte(std::uint32_t rawDirections) noexcept
{
    return kDirectionByteOfRaw[rawDirections & 0xF];
}

std::uint32_t MakeCommandInputWord(std::uint32_t operation) noexcept
{
    using namespace command_input_word;
    const std::uint32_t direction = GetCommandDirectionByte(operation);
    std::uint32_t word = direction | (direction << kScreenDirectionShift);
    word |= (operation & kRawAttackButtons) << 12;
    if (operation & kRawFifthButton) word |= 0x100000;
    return word;
}

} // namespace application
