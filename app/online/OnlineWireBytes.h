/*
 * Reads and writes 16, 32 and 64-bit integers byte by byte, lowest byte first, so the result
 * depends on neither the host's byte order nor alignment.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace application::online_wire {

// Little-endian fields of the online layers' wire records. The callers check
// the record's length once before the first field, so these do not.

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    // Bytes 34 12 (hex) give 0x34 | 0x1200 = 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // Widening before the shift matters: a byte of 0x80 or more, promoted to signed int, would
    // reach the sign bit at shift 24.
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

inline std::uint64_t ReadU64(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    // The 64-bit cast is required because shifts here go up to 56.
    for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

inline void WriteU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    // The cast keeps the low 8 bits: 0x11223344 is stored as 44 33 22 11.
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void WriteU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace application::online_wire
