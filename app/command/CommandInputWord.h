#pragma once

#include <cstdint>

namespace application {

// The word a fighter's input history keeps for one frame, as the command
// strokes test it:
//   bits 0-7   the direction on the screen, at most one bit: 0x01 right,
//              0x02 up-right, 0x04 up, 0x08 up-left, 0x10 left, 0x20 down-left,
//              0x40 down, 0x80 down-right (mirrored by the facing when tested)
//   bits 8-15  the same byte again, never mirrored (the "s" stroke tokens)
//   bits 16-19 the four attack buttons (stroke letters p, k, P, K)
//   bit 20     a fifth button (stroke letter Z)
namespace command_input_word {

inline constexpr std::uint32_t kDirectionMask = 0xFF;
inline constexpr std::uint32_t kScreenDirectionMask = 0xFF00;
inline constexpr std::uint32_t kButtonMask = 0x1F0000;
inline constexpr int kScreenDirectionShift = 8;

// Raw operation bits the word is made of.
inline constexpr std::uint32_t kRawRight = 0x1;
inline constexpr std::uint32_t kRawUp = 0x2;
inline constexpr std::uint32_t kRawLeft = 0x4;
inline constexpr std::uint32_t kRawDown = 0x8;
inline constexpr std::uint32_t kRawAttackButtons = 0xF0; // raw bits 4-7 -> word bits 16-19
inline constexpr std::uint32_t kRawFifthButton = 0x10000; // raw bit 16 -> word bit 20

} // namespace command_input_word

// The direction byte of the four raw directions (right 1, up 2, left 4,
// down 8; other bits ignored). Opposite directions cancel each other, so a
// pad that reports both never gives a diagonal nobody pressed.
std::uint8_t GetCommandDirectionByte(std::uint32_t rawDirections) noexcept;

// The history word of one frame's operation bits.
std::uint32_t MakeCommandInputWord(std::uint32_t operation) noexcept;

} // namespace application
